#include "backup/BackupSet.h"

#include "engine/Database.h"
#include "engine/DatabaseCopy.h"
#include "engine/Engine.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace purgeval::data {

namespace {

namespace fs = std::filesystem;

// The marker's line giving when the set was made, finer than its name: two runs within a second
// still come in their order.
constexpr std::string_view kStampKey = "Horodatage";

// Makes what was written to a file, or the entries of a folder, durable before the caller goes
// on (the marker before its rename). On Windows a folder's entries need no sync of their own.
void syncToDisk(const fs::path &path, const std::string &windowsPath, bool folder = false)
{
#ifdef _WIN32
    if (folder)
        return;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool synced = handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
#else
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
#endif
    if (!synced)
        throw Error("Écriture de la sauvegarde impossible").inFile(windowsPath);
}

std::string fileNameOf(const std::string &windowsPath)
{
    return windowsPath.substr(windowsPath.find_last_of("\\:") + 1);
}

// A name read from a marker is used inside the set's folder only.
bool plainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".."
        && name.find_first_of("/\\") == std::string::npos;
}

// "2026-12-16_14-03-22_" at the start of a set's name: the date and time it was made.
bool datedName(std::string_view name)
{
    constexpr std::string_view kForm = "dddd-dd-dd_dd-dd-dd_";
    if (name.size() <= kForm.size())
        return false;
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (kForm[i] == 'd' ? name[i] < '0' || name[i] > '9' : name[i] != kForm[i])
            return false;
    return true;
}

std::optional<BackupInfo> readSet(const fs::path &folder)
{
    std::ifstream marker(folder / BackupSet::kMarker);
    std::string line;
    if (!marker || !std::getline(marker, line) || line != BackupSet::kMarkerTitle)
        return std::nullopt;
    BackupInfo info;
    info.name = folder.filename().string();
    info.folder = folder;
    while (std::getline(marker, line)) {
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        if (line.substr(0, tab) == kStampKey) {
            info.stamp = std::strtoll(line.c_str() + tab + 1, nullptr, 10);
            continue;
        }
        BackupEntry entry {line.substr(0, tab), line.substr(tab + 1)};
        if (plainName(entry.file) && !entry.windowsPath.empty())
            info.files.push_back(std::move(entry));
    }
    return info;
}

void pruneExcept(const fs::path &root, std::size_t kept, const fs::path &spared)
{
    std::vector<BackupInfo> sets = BackupSet::list(root);
    for (std::size_t i = kept; i < sets.size(); ++i) {
        if (sets[i].folder == spared)
            continue;
        std::error_code ec;
        for (const BackupEntry &entry : sets[i].files)
            fs::remove(sets[i].folder / entry.file, ec);
        fs::remove(sets[i].folder / BackupSet::kMarker, ec);
        fs::remove(sets[i].folder, ec); // only when nothing else is left in it
    }
}

} // namespace

std::string BackupInfo::when() const
{
    if (!datedName(name))
        return {};
    // dd/mm/yyyy hh:mm:ss
    return name.substr(8, 2) + "/" + name.substr(5, 2) + "/" + name.substr(0, 4) + " "
        + name.substr(11, 2) + ":" + name.substr(14, 2) + ":" + name.substr(17, 2);
}

std::string BackupInfo::command() const
{
    if (!datedName(name))
        return name;
    std::string control = name.substr(20);
    // A second set made in the same second by the same command is named "...-2".
    std::size_t dash = control.find_last_of('-');
    if (dash != std::string::npos && dash + 1 < control.size()
        && control.find_first_not_of("0123456789", dash + 1) == std::string::npos)
        control.erase(dash);
    return control;
}

BackupSet::BackupSet(std::chrono::system_clock::time_point when, std::string_view controlName)
{
    m_stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const std::tm local = regional::localTime(std::chrono::system_clock::to_time_t(when));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S_", &local);
    m_name = stamp + std::string(controlName);
}

fs::path BackupSet::rootOf(const fs::path &databaseFile)
{
    fs::path folder = databaseFile.parent_path();
    fs::path parent = folder.parent_path();
    // A file at the top of a drive keeps its backups beside it.
    if (parent.empty() || folder.filename().string().ends_with(':'))
        parent = folder;
    return parent / kFolder;
}

void BackupSet::writeMarker(const Folder &folder) const
{
    fs::path temporary = folder.path / (std::string(kMarker) + ".tmp");
    {
        std::ofstream marker(temporary, std::ios::trunc);
        marker << kMarkerTitle << '\n' << kStampKey << '\t' << m_stamp << '\n';
        for (const BackupEntry &entry : folder.files)
            marker << entry.file << '\t' << entry.windowsPath << '\n';
        if (!marker.flush())
            throw Error("Écriture de la sauvegarde impossible").inFile(folder.path.string());
    }
    // The copies it lists, then itself, whole on disk before its rename puts it in place, and
    // in place before the run writes.
    syncToDisk(folder.path, folder.path.string(), true);
    syncToDisk(temporary, folder.path.string());
    fs::rename(temporary, folder.path / kMarker);
    syncToDisk(folder.path, folder.path.string(), true);
}

void BackupSet::add(Database &database)
{
    fs::path root = rootOf(database.file());
    auto found = m_folders.find(root);
    if (found == m_folders.end()) {
        std::error_code ec;
        fs::create_directories(root, ec);
        Folder folder;
        folder.path = root / m_name;
        for (int n = 2; fs::exists(folder.path, ec); ++n)
            folder.path = root / (m_name + "-" + std::to_string(n));
        if (!fs::create_directory(folder.path, ec))
            throw Error("Création du dossier de sauvegarde impossible")
                .inFile(database.windowsPath());
        if (m_folders.empty())
            m_name = folder.path.filename().string();
        found = m_folders.emplace(root, std::move(folder)).first;
    }
    Folder &folder = found->second;
    std::string name = fileNameOf(database.windowsPath());
    std::string stem = fs::path(name).stem().string(),
                extension = fs::path(name).extension().string();
    for (int n = 2; std::any_of(folder.files.begin(), folder.files.end(),
             [&](const BackupEntry &entry) { return entry.file == name; });
         ++n)
        name = stem + " (" + std::to_string(n) + ")" + extension;
    // Read through a connection of its own: the caller's holds the write lock (RESERVED), so
    // the file cannot change while it is read, and a connection in a transaction cannot be the
    // source of a backup.
    try {
        copyDatabaseFile(database.file(), folder.path / name, database.windowsPath());
    } catch (...) {
        // What this call made, and only that, goes: the incomplete copy, the new empty folder.
        std::error_code ec;
        fs::remove(folder.path / name, ec);
        if (folder.files.empty()) {
            fs::remove(folder.path, ec);
            m_folders.erase(found);
        }
        throw;
    }
    // The marker lists the copy only now that it is whole on disk: a copy cut short by a
    // crash is in no marker, so never restored; a folder that no marker names is never
    // listed, and never removed.
    bool first = folder.files.empty();
    folder.files.push_back({name, database.windowsPath()});
    writeMarker(folder);
    if (first)
        pruneExcept(root, kKept, m_spared);
}

std::vector<BackupInfo> BackupSet::list(const fs::path &root)
{
    return list(std::vector<fs::path> {root});
}

std::vector<BackupInfo> BackupSet::list(const std::vector<fs::path> &roots)
{
    std::vector<BackupInfo> sets;
    for (const fs::path &root : roots) {
        std::error_code ec;
        for (const fs::directory_entry &entry : fs::directory_iterator(root, ec)) {
            if (!entry.is_directory(ec))
                continue;
            if (std::optional<BackupInfo> set = readSet(entry.path()))
                sets.push_back(std::move(*set));
        }
    }
    // By the date and time the name starts with, then by the time the marker gives.
    std::sort(sets.begin(), sets.end(), [](const BackupInfo &a, const BackupInfo &b) {
        std::string_view dateA = std::string_view(a.name).substr(0, 19),
                         dateB = std::string_view(b.name).substr(0, 19);
        if (dateA != dateB)
            return dateA > dateB;
        if (a.stamp != b.stamp)
            return a.stamp > b.stamp;
        return a.name > b.name;
    });
    return sets;
}

void BackupSet::prune(const fs::path &root, std::size_t kept)
{
    pruneExcept(root, kept, {});
}

std::string BackupSet::restore(Engine &engine, const BackupInfo &set)
{
    // Every file's write lock first, so that a file held elsewhere stops the restore before
    // anything is copied or changed.
    std::vector<std::unique_ptr<Database>> current;
    for (const BackupEntry &entry : set.files) {
        fs::path file = engine.resolve(entry.windowsPath);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            continue; // nothing there to save: the restore puts the file back
        current.push_back(std::make_unique<Database>(entry.windowsPath, file));
        current.back()->beginWrite();
    }
    BackupSet undo(std::chrono::system_clock::now(), "Restauration");
    undo.m_spared = set.folder;
    for (auto &database : current)
        undo.add(*database);
    current.clear(); // releases the locks: the backup step takes each again

    for (const BackupEntry &entry : set.files) {
        fs::path saved = set.folder / entry.file;
        replaceDatabase(saved, engine.resolve(entry.windowsPath), entry.windowsPath);
    }
    return undo.empty() ? std::string() : undo.name();
}

} // namespace purgeval::data
