#include "engine/DatabaseCopy.h"

#include "CopyVfs.h"
#include "engine/Database.h"
#include "engine/Monitor.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <chrono>
#include <string_view>
#include <utility>

namespace purgeval::data {

namespace {

namespace fs = std::filesystem;

const char *g_heldVfs = nullptr;

struct Connection
{
    sqlite3 *db = nullptr;
    Connection() = default;
    Connection(Connection &&other) noexcept : db(std::exchange(other.db, nullptr)) { }
    Connection &operator=(Connection &&) = delete;
    ~Connection() { sqlite3_close_v2(db); }
};

Connection openConnection(
    const fs::path &file, int flags, const std::string &windowsPath, const char *vfs = nullptr)
{
    Connection connection;
    if (sqlite3_open_v2(file.string().c_str(), &connection.db, flags, vfs) != SQLITE_OK)
        throw Error("Impossible d'ouvrir la base de données").inFile(windowsPath);
    sqlite3_busy_timeout(connection.db, Database::kBusyTimeoutMs);
    return connection;
}

[[noreturn]] void fail(int rc, const std::string &windowsPath, const char *detail)
{
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error("Base de données verrouillée par un autre programme").inFile(windowsPath);
    case SQLITE_NOTADB:
        throw Error("Ce fichier n'est pas une base de données Purgeval (SQLite)")
            .inFile(windowsPath);
    case SQLITE_FULL:
        throw Error("Disque plein").inFile(windowsPath);
    default:
        throw Error("La base de données n'a pas pu être copiée (" + std::string(detail) + ")")
            .inFile(windowsPath);
    }
}

// Runs a whole backup from source to destination in one step, which holds the destination's
// write lock throughout.
void runBackup(sqlite3 *destination, sqlite3 *source, const std::string &windowsPath)
{
    sqlite3_backup *backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup)
        throw Error("La base de données n'a pas pu être copiée ("
            + std::string(sqlite3_errmsg(destination)) + ")")
            .inFile(windowsPath);
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        fail(rc, windowsPath, sqlite3_errstr(rc));
}

std::string fileNameOf(const std::string &windowsPath)
{
    return windowsPath.substr(windowsPath.find_last_of("\\:") + 1);
}

} // namespace

void copyDatabase(
    sqlite3 *source, const fs::path &target, const std::string &windowsPath, CopySync sync)
{
    Connection destination = openConnection(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
        fileNameOf(windowsPath), copyVfs(sync == CopySync::Durable));
    // The target is a new file that nothing uses before the copy is done (a set lists a copy
    // only once it is whole on disk): it needs no journal. The one sync of its commit is the
    // copy's, and where the copy VFS learns of a write that failed.
    sqlite3_exec(destination.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = FULL", nullptr,
        nullptr, nullptr);
    runBackup(destination.db, source, windowsPath);
}

void copyDatabaseFile(const fs::path &source, const fs::path &target,
    const std::string &windowsPath, CopySync sync, const Monitor *monitor)
{
    Connection from = openConnection(source, SQLITE_OPEN_READONLY, windowsPath, copyVfs());
    struct Wait
    {
        const Monitor *monitor;
        std::chrono::steady_clock::time_point start;
    } wait {monitor, {}};
    if (monitor) {
        // As the engine's own connections wait: at most kBusyTimeoutMs, ended by a stop.
        sqlite3_busy_handler(
            from.db,
            [](void *argument, int attempts) -> int {
                auto &state = *static_cast<Wait *>(argument);
                auto now = std::chrono::steady_clock::now();
                if (attempts == 0)
                    state.start = now;
                if (state.monitor->cancelRequested()
                    || now - state.start >= std::chrono::milliseconds(Database::kBusyTimeoutMs))
                    return 0;
                sqlite3_sleep(attempts < 5 ? 1 << attempts : 100);
                return 1;
            },
            &wait);
    }
    try {
        copyDatabase(from.db, target, windowsPath, sync);
    } catch (const Error &) {
        if (monitor)
            monitor->checkCancel();
        throw;
    }
}

void replaceDatabase(const fs::path &source, const fs::path &target, const std::string &windowsPath)
{
    Connection from = openConnection(source, SQLITE_OPEN_READONLY, windowsPath);
    Connection to = openConnection(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, windowsPath);
    runBackup(to.db, from.db, windowsPath);
}

HeldDatabase::HeldDatabase(const fs::path &file, std::string windowsPath)
    : m_windowsPath(std::move(windowsPath))
{
    Connection connection =
        openConnection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, m_windowsPath, g_heldVfs);
    // In exclusive locking mode the lock that a write transaction takes stays with the
    // connection after its commit: held, with no transaction open, so that the connection can
    // be the source and the destination of backups.
    int rc =
        sqlite3_exec(connection.db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(connection.db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(connection.db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, m_windowsPath, sqlite3_errmsg(connection.db));
    m_db = std::exchange(connection.db, nullptr);
}

HeldDatabase::~HeldDatabase()
{
    sqlite3_close_v2(m_db);
}

void HeldDatabase::copyTo(const fs::path &target) const
{
    copyDatabase(m_db, target, m_windowsPath);
}

void HeldDatabase::replaceWith(const fs::path &source)
{
    Connection from = openConnection(source, SQLITE_OPEN_READONLY, m_windowsPath);
    runBackup(m_db, from.db, m_windowsPath);
}

void HeldDatabase::setVfs(const char *vfs)
{
    g_heldVfs = vfs;
}

bool passesQuickCheck(const fs::path &file)
{
    Connection check;
    if (sqlite3_open_v2(file.string().c_str(), &check.db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_stmt *statement = nullptr;
    bool whole =
        sqlite3_prepare_v2(check.db, "PRAGMA quick_check", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW;
    const unsigned char *result = whole ? sqlite3_column_text(statement, 0) : nullptr;
    whole = result && std::string_view(reinterpret_cast<const char *>(result)) == "ok";
    sqlite3_finalize(statement);
    return whole;
}

bool writeLockFree(const fs::path &file)
{
    Connection probe;
    if (sqlite3_open_v2(file.string().c_str(), &probe.db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK)
        return false;
    if (sqlite3_exec(probe.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_exec(probe.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return true;
}

} // namespace purgeval::data
