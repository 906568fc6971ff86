#include "job/KeptReports.h"

#include "catalogue/Catalogue.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace purgeval::job {

std::vector<std::filesystem::path> backupRoots(const engine::Engine &engine, const Folders &folders)
{
    std::vector<std::filesystem::path> roots {
        backup::BackupSet::rootOf(engine.resolve(folders.cheminFichiers) / "x"),
        backup::BackupSet::rootOf(engine.resolve(std::string(catalogue::kDosFisoinDatabase)))};
    if (roots[1] == roots[0])
        roots.pop_back();
    return roots;
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLooseReport = ".json";

// Writes text into file through a temporary file renamed over it: a reader sees the old file or
// the new one, never part of it.
bool writeWhole(const fs::path &file, const std::string &text)
{
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec)
        fs::remove(temporary, ec);
    return !ec;
}

// "2026-12-16_14-03-22_" at the start: the name of a set or report.
bool dated(const std::string &name)
{
    backup::BackupInfo info;
    info.name = name;
    return !info.when().empty();
}

} // namespace

void keepReport(engine::Engine &engine, const Folders &folders, const backup::BackupSet *set)
{
    // Keeping the report is a record of the run, not part of it: a data folder that does not
    // resolve or a full disk leaves the command's outcome as it is (its own error says why).
    try {
        if (engine.dryRun() || engine.report().commands.empty())
            return;
        const engine::RunReport &run = engine.report();
        engine::RunReport one {run.program, run.version, run.dryRun, run.prefix, run.dataFolder,
            run.dataFolderHost, {run.commands.back()}, run.commands.back().exitStatus,
            std::nullopt};
        fs::path file;
        if (set && !set->folder().empty()) {
            file = set->folder() / backup::BackupSet::kReport;
        } else {
            fs::path root = backupRoots(engine, folders).front();
            std::error_code ec;
            fs::create_directories(root, ec);
            // The name the run's set would have had: the time the run began.
            std::string name = set
                ? set->name()
                : backup::BackupSet(std::chrono::system_clock::now(), one.commands.back().command)
                      .name();
            file = root / workstation::pathFromUtf8(name + std::string(kLooseReport));
            for (int n = 2; fs::exists(file, ec); ++n)
                file = root
                    / workstation::pathFromUtf8(
                        name + "-" + std::to_string(n) + std::string(kLooseReport));
        }
        writeWhole(file, one.toJson());

        // The reports of runs that saved nothing: the most recent ones only.
        std::vector<StoredReport> loose;
        std::error_code ec;
        for (const fs::directory_entry &entry :
            workstation::folderEntries(file.parent_path(), ec)) {
            std::string name = workstation::utf8FromPath(entry.path().filename());
            if (entry.is_regular_file(ec) && name.ends_with(kLooseReport) && dated(name))
                loose.push_back({name, entry.path()});
        }
        if (loose.size() <= backup::BackupSet::kKept)
            return;
        std::sort(loose.begin(), loose.end(),
            [](const StoredReport &a, const StoredReport &b) { return a.name > b.name; });
        for (std::size_t i = backup::BackupSet::kKept; i < loose.size(); ++i)
            fs::remove(loose[i].file, ec);
    } catch (const std::exception &) {
    }
}

std::vector<StoredReport> listReports(const engine::Engine &engine, const Folders &folders)
{
    std::vector<StoredReport> reports;
    std::error_code ec;
    for (const fs::path &root : backupRoots(engine, folders)) {
        for (const fs::directory_entry &entry : workstation::folderEntries(root, ec)) {
            std::string name = workstation::utf8FromPath(entry.path().filename());
            if (!dated(name))
                continue;
            if (entry.is_directory(ec)
                && fs::is_regular_file(entry.path() / backup::BackupSet::kReport, ec))
                reports.push_back({name, entry.path() / backup::BackupSet::kReport});
            else if (entry.is_regular_file(ec) && name.ends_with(kLooseReport))
                reports.push_back(
                    {name.substr(0, name.size() - kLooseReport.size()), entry.path()});
        }
    }
    // By the date and time of the name, then by when the file was written.
    std::vector<std::pair<fs::file_time_type, StoredReport>> dated;
    for (StoredReport &report : reports)
        dated.emplace_back(fs::last_write_time(report.file, ec), std::move(report));
    std::sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) {
        std::string_view dateA = std::string_view(a.second.name).substr(0, 19),
                         dateB = std::string_view(b.second.name).substr(0, 19);
        if (dateA != dateB)
            return dateA > dateB;
        return a.first > b.first;
    });
    reports.clear();
    for (auto &[time, report] : dated)
        reports.push_back(std::move(report));
    return reports;
}

} // namespace purgeval::job
