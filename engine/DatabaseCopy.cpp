#include "engine/DatabaseCopy.h"

#include "CopyVfs.h"
#include "engine/Database.h"
#include "workstation/Error.h"

#include <sqlite3.h>

namespace purgeval::data {

namespace {

namespace fs = std::filesystem;

struct Connection
{
    sqlite3 *db = nullptr;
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

// Runs a whole backup from source to destination in one step, which holds the destination's
// write lock throughout.
void runBackup(sqlite3 *destination, sqlite3 *source, const std::string &windowsPath)
{
    sqlite3_backup *backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup)
        throw Error("Copie de la base de données impossible ("
            + std::string(sqlite3_errmsg(destination)) + ")")
            .inFile(windowsPath);
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE)
        return;
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error("Base de données verrouillée par un autre programme").inFile(windowsPath);
    case SQLITE_NOTADB:
        throw Error("n'est pas une base de données Purgeval (SQLite)").inFile(windowsPath);
    case SQLITE_FULL:
        throw Error("Disque plein").inFile(windowsPath);
    default:
        throw Error(
            "Copie de la base de données impossible (" + std::string(sqlite3_errstr(rc)) + ")")
            .inFile(windowsPath);
    }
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

void copyDatabaseFile(
    const fs::path &source, const fs::path &target, const std::string &windowsPath, CopySync sync)
{
    Connection from = openConnection(source, SQLITE_OPEN_READONLY, windowsPath, copyVfs());
    copyDatabase(from.db, target, windowsPath, sync);
}

void replaceDatabase(const fs::path &source, const fs::path &target, const std::string &windowsPath)
{
    Connection from = openConnection(source, SQLITE_OPEN_READONLY, windowsPath);
    Connection to = openConnection(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, windowsPath);
    runBackup(to.db, from.db, windowsPath);
}

} // namespace purgeval::data
