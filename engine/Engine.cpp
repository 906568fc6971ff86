#include "engine/Engine.h"

#include "BatchGroup.h"
#include "Connection.h"
#include "engine/DatabaseCopy.h"
#include "workstation/Error.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace purgeval::engine {

namespace {

// A dry run's folder of copies: "purgeval-essai-<process id>-<16 hexadecimal digits>" in the
// temporary folder. The process id is what tells, after a kill or a power cut, that no process
// will remove the folder any more.
constexpr std::string_view kDryRunFolder = "purgeval-essai-";

long long currentProcess()
{
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}

// The process id a folder name of a dry run gives, or -1 when the name is not of that form.
long long dryRunProcess(std::string_view name)
{
    if (!name.starts_with(kDryRunFolder))
        return -1;
    name.remove_prefix(kDryRunFolder.size());
    long long process = -1;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), process);
    if (error != std::errc() || process <= 0 || end == name.data())
        return -1;
    std::string_view rest(end, std::size_t(name.data() + name.size() - end));
    if (rest.size() != 17 || rest[0] != '-')
        return -1;
    for (char c : rest.substr(1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return -1;
    return process;
}

// Whether the process still runs. A process that cannot be asked (another user's) runs.
bool processRuns(long long process)
{
#ifdef _WIN32
    HANDLE handle = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(process));
    if (!handle)
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    bool running = ::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
    ::CloseHandle(handle);
    return running;
#else
    return ::kill(pid_t(process), 0) == 0 || errno == EPERM;
#endif
}

// Whether the entry is a folder of this user's, not a link to one. Under Windows the temporary
// folder is the user's own.
bool ownFolder(const std::filesystem::path &folder)
{
#ifdef _WIN32
    std::error_code ec;
    return std::filesystem::symlink_status(folder, ec).type()
        == std::filesystem::file_type::directory;
#else
    struct stat status;
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid();
#endif
}

} // namespace

void removeAbandonedDryRuns()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec)
        return;
    for (const fs::directory_entry &entry : fs::directory_iterator(temporary, ec)) {
        long long process = dryRunProcess(workstation::utf8FromPath(entry.path().filename()));
        if (process <= 0 || process == currentProcess() || !ownFolder(entry.path())
            || processRuns(process))
            continue;
        std::error_code removing;
        fs::remove_all(entry.path(), removing);
    }
}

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
        throw workstation::Error("Le dossier temporaire est introuvable");
    // A random name made afresh until one is free: creating the folder is what claims it.
    std::random_device device;
    std::mt19937_64 random((std::uint64_t(device()) << 32 | device())
        ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    removeAbandonedDryRuns();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%lld-%016llx", kDryRunFolder.data(), currentProcess(),
            static_cast<unsigned long long>(random()));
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
    throw workstation::Error("Le dossier temporaire n'a pas pu être créé")
        .inFile(workstation::utf8FromPath(temporary));
}

std::filesystem::path Engine::resolve(const std::string &windowsPath) const
{
    return workstation::mapWindowsPath(windowsPath, m_prefix);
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
    std::optional<workstation::Error> first;
    for (auto &[file, database] : m_open) {
        try {
            database->commit();
        } catch (const workstation::Error &error) {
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
    std::optional<workstation::Error> first;
    try {
        commitAll();
    } catch (const workstation::Error &error) {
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

} // namespace purgeval::engine
