#include "engine/Engine.h"

#include "BatchGroup.h"
#include "Connection.h"
#include "engine/DatabaseCopy.h"
#include "workstation/Error.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace purgeval::data {

Engine::Engine(std::filesystem::path prefix)
    : m_prefix(std::move(prefix)), m_batches(std::make_unique<BatchGroup>())
{
    // SQLite's count of the memory it uses takes a lock of the whole process around every
    // allocation, a good part of the cost of each statement run per record; nothing here
    // reads the count. The setting holds only when made before SQLite's first use.
    static const int memoryCountOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memoryCountOff;
}

Engine::~Engine()
{
    m_open.clear();
    if (!m_dryFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dryFolder, ec);
    }
}

void Engine::beginCommand(std::string_view controlName)
{
    m_report.begin(std::string(controlName));
    for (auto &[file, database] : m_open)
        database->setReport(&m_report.commands.back());
    m_beforeFirstWrite = nullptr;
    m_atEnd = nullptr;
}

void Engine::startDryRun()
{
    namespace fs = std::filesystem;
    if (dryRun())
        return;
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec)
        throw Error("Le dossier temporaire est introuvable");
    // A random name made afresh until one is free: creating the folder is what claims it.
    std::random_device device;
    std::mt19937_64 random((std::uint64_t(device()) << 32 | device())
        ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(
            name, sizeof name, "purgeval-essai-%016llx", static_cast<unsigned long long>(random()));
        fs::path folder = temporary / name;
        if (fs::create_directory(folder, ec)) {
            // The copies are the practice's data: for this user only, where permissions apply.
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            m_dryFolder = folder;
            return;
        }
        if (ec)
            break;
    }
    throw Error("Le dossier temporaire n'a pas pu être créé").inFile(utf8FromPath(temporary));
}

std::filesystem::path Engine::resolve(const std::string &windowsPath) const
{
    return mapWindowsPath(windowsPath, m_prefix);
}

Database &Engine::openDatabase(const std::string &windowsPath)
{
    std::filesystem::path file = resolve(windowsPath);
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
    if (ec)
        key = file;
    if (auto found = m_open.find(key); found != m_open.end())
        return *found->second;
    std::error_code exists;
    if (dryRun() && std::filesystem::is_regular_file(file, exists)) {
        auto [copy, isNew] = m_dryCopies.emplace(key, std::filesystem::path());
        if (isNew) {
            std::filesystem::path name = std::to_string(m_dryCopies.size()) + "-";
            name += file.filename();
            copy->second = m_dryFolder / name;
            try {
                copyDatabaseFile(
                    file, copy->second, windowsPath, CopySync::Temporary, m_monitor.get());
            } catch (...) {
                m_dryCopies.erase(copy);
                throw;
            }
        }
        file = copy->second;
    }
    auto database = std::make_unique<Database>(windowsPath, file, m_monitor.get());
    m_batches->add(database->connection());
    if (!m_report.commands.empty())
        database->setReport(&m_report.commands.back());
    if (m_beforeFirstWrite)
        database->setBeforeFirstWrite([this](Database &written) {
            if (m_beforeFirstWrite)
                m_beforeFirstWrite(written);
        });
    return *m_open.emplace(key, std::move(database)).first->second;
}

void Engine::commitAll()
{
    std::optional<Error> first;
    for (auto &[file, database] : m_open) {
        try {
            database->commit();
        } catch (const Error &error) {
            if (!first)
                first = error;
        }
        // A batch lost where no one was told: the command did not do all it says.
        if (!first && database->lostBatch())
            first = *database->lostBatch();
    }
    if (first)
        throw *first;
}

void Engine::endCommand()
{
    std::optional<Error> first;
    try {
        commitAll();
    } catch (const Error &error) {
        first = error;
    }
    atEnd();
    m_open.clear();
    if (first)
        throw *first;
}

void Engine::atEnd()
{
    if (m_atEnd)
        for (auto &[file, database] : m_open)
            m_atEnd(*database);
}

void Engine::abandonCommand()
{
    for (auto &[file, database] : m_open)
        database->rollback();
    atEnd();
    m_open.clear();
}

} // namespace purgeval::data
