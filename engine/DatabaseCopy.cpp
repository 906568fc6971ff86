#include "engine/DatabaseCopy.h"

#include "CopyVfs.h"
#include "SqliteConnection.h"
#include "Statement.h"
#include "engine/Database.h"
#include "engine/Monitor.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

namespace purgeval::data {

namespace {

namespace fs = std::filesystem;

const char *g_heldVfs = nullptr;

SqliteConnection openConnection(
    const fs::path &file, int flags, const std::string &windowsPath, const char *vfs = nullptr)
{
    SqliteConnection connection(file, flags, vfs);
    if (connection.openCode() != SQLITE_OK
        || sqlite3_busy_timeout(connection.get(), Database::kBusyTimeoutMs) != SQLITE_OK)
        throw Error("Impossible d'ouvrir la base de données").inFile(windowsPath);
    return connection;
}

[[noreturn]] void fail(int rc, const std::string &windowsPath, const char *detail)
{
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error("Base de données verrouillée par un autre programme").inFile(windowsPath);
    case SQLITE_NOTADB:
        throw Error("Ce fichier n'est pas une base de données SQLite").inFile(windowsPath);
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
    std::unique_ptr<sqlite3_backup, int (*)(sqlite3_backup *)> backup(
        sqlite3_backup_init(destination, "main", source, "main"), sqlite3_backup_finish);
    if (!backup)
        throw Error("La base de données n'a pas pu être copiée ("
            + std::string(sqlite3_errmsg(destination)) + ")")
            .inFile(windowsPath);
    int rc = sqlite3_backup_step(backup.get(), -1);
    if (rc != SQLITE_DONE)
        fail(rc, windowsPath, sqlite3_errstr(rc));
}

std::string fileNameOf(const std::string &windowsPath)
{
    return windowsPath.substr(windowsPath.find_last_of("\\:") + 1);
}

// Copies the database open on source into a new file at target.
void copyDatabase(sqlite3 *source, const fs::path &target, const std::string &windowsPath,
    CopySync sync = CopySync::Durable)
{
    SqliteConnection destination =
        openConnection(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, fileNameOf(windowsPath),
            copyVfs(sync == CopySync::Durable));
    // The target is a new file that nothing uses before the copy is done (a set lists a copy
    // only once it is whole on disk): it needs no journal. The one sync of its commit is the
    // copy's, and where the copy VFS learns of a write that failed.
    int rc = sqlite3_exec(destination.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = FULL",
        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, windowsPath, sqlite3_errmsg(destination.get()));
    runBackup(destination.get(), source, windowsPath);
}

} // namespace

void copyDatabaseFile(const fs::path &source, const fs::path &target,
    const std::string &windowsPath, CopySync sync, const Monitor *monitor)
{
    SqliteConnection from = openConnection(source, SQLITE_OPEN_READONLY, windowsPath, copyVfs());
    struct Wait
    {
        const Monitor *monitor;
        std::chrono::steady_clock::time_point start;
    } wait {monitor, {}};
    if (monitor) {
        // As the engine's own connections wait: at most kBusyTimeoutMs, ended by a stop.
        sqlite3_busy_handler(
            from.get(),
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
        copyDatabase(from.get(), target, windowsPath, sync);
    } catch (const Error &) {
        if (monitor)
            monitor->checkCancel();
        throw;
    }
}

void replaceDatabase(const fs::path &source, const fs::path &target, const std::string &windowsPath)
{
    SqliteConnection from = openConnection(source, SQLITE_OPEN_READONLY, windowsPath);
    SqliteConnection to =
        openConnection(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, windowsPath);
    runBackup(to.get(), from.get(), windowsPath);
}

HeldDatabase::HeldDatabase(const fs::path &file, std::string windowsPath)
    : m_windowsPath(std::move(windowsPath))
{
    SqliteConnection connection =
        openConnection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, m_windowsPath, g_heldVfs);
    // In exclusive locking mode the lock that a write transaction takes stays with the
    // connection after its commit: held, with no transaction open, so that the connection can
    // be the source and the destination of backups.
    int rc = sqlite3_exec(
        connection.get(), "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(connection.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(connection.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, m_windowsPath, sqlite3_errmsg(connection.get()));
    m_connection = std::make_unique<SqliteConnection>(std::move(connection));
}

HeldDatabase::~HeldDatabase() = default;

void HeldDatabase::copyTo(const fs::path &target) const
{
    copyDatabase(m_connection->get(), target, m_windowsPath);
}

void HeldDatabase::replaceWith(const fs::path &source)
{
    SqliteConnection from = openConnection(source, SQLITE_OPEN_READONLY, m_windowsPath);
    runBackup(m_connection->get(), from.get(), m_windowsPath);
}

void HeldDatabase::setVfs(const char *vfs)
{
    g_heldVfs = vfs;
}

bool passesQuickCheck(const fs::path &file)
{
    SqliteConnection check(file, SQLITE_OPEN_READONLY);
    if (check.openCode() != SQLITE_OK)
        return false;
    int rc = SQLITE_OK;
    Statement statement = Statement::prepare(check.get(), "PRAGMA quick_check", rc);
    if (!statement || statement.step() != SQLITE_ROW)
        return false;
    const unsigned char *result = sqlite3_column_text(statement.get(), 0);
    return result && std::string_view(reinterpret_cast<const char *>(result)) == "ok";
}

bool writeLockFree(const fs::path &file)
{
    SqliteConnection probe(file, SQLITE_OPEN_READWRITE);
    if (probe.openCode() != SQLITE_OK)
        return false;
    if (sqlite3_exec(probe.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // Nothing was written: closing the connection ends the transaction if the rollback fails.
    (void)sqlite3_exec(probe.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return true;
}

} // namespace purgeval::data
