#include "engine/DatabaseCopy.h"

#include "CopyVfs.h"
#include "ShareModes.h"
#include "SqliteConnection.h"
#include "Statement.h"
#include "engine/LockTimes.h"
#include "engine/Monitor.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace purgeval::engine {

namespace {

namespace fs = std::filesystem;

const char *g_heldVfs = nullptr;

// The file open, once no other program holds it (a wait as long as a lock's, ended by a stop
// asked of monitor).
SqliteConnection openConnection(const fs::path &file, int flags, const std::string &windowsPath,
    const char *vfs = nullptr, const Monitor *monitor = nullptr)
{
    std::optional<SqliteConnection> opened = openUnlessHeld(file, flags, vfs, monitor);
    if (!opened) {
        if (monitor)
            monitor->checkCancel();
        throw workstation::Error("Base de données verrouillée par un autre programme")
            .inFile(windowsPath);
    }
    SqliteConnection connection = std::move(*opened);
    if (connection.openCode() != SQLITE_OK
        || sqlite3_busy_timeout(connection.get(), kBusyTimeoutMs) != SQLITE_OK)
        throw workstation::Error("Impossible d'ouvrir la base de données").inFile(windowsPath);
    return connection;
}

[[noreturn]] void fail(int rc, const std::string &windowsPath, const char *detail)
{
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw workstation::Error("Base de données verrouillée par un autre programme")
            .inFile(windowsPath);
    case SQLITE_NOTADB:
        throw workstation::Error("Ce fichier n'est pas une base de données SQLite")
            .inFile(windowsPath);
    case SQLITE_FULL:
        throw workstation::Error("Disque plein").inFile(windowsPath);
    default:
        throw workstation::Error(
            "La base de données n'a pas pu être copiée (" + std::string(detail) + ")")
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
        throw workstation::Error("La base de données n'a pas pu être copiée ("
            + std::string(sqlite3_errmsg(destination)) + ")")
            .inFile(windowsPath);
    int rc = sqlite3_backup_step(backup.get(), -1);
    // A page that another program keeps locked in either file (Windows): that program's lock.
    if ((rc & 0xFF) == SQLITE_IOERR
        && (isSharingViolation(sqlite3_system_errno(source))
            || isSharingViolation(sqlite3_system_errno(destination))))
        rc = SQLITE_BUSY;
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

// Whether the database open on connection is left with a hot journal: a writer was killed in
// the middle of a transaction, and a read-only connection may not roll it back.
bool hotJournal(sqlite3 *connection)
{
    sqlite3_extended_result_codes(connection, 1);
    return sqlite3_exec(connection, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr)
        == SQLITE_READONLY_ROLLBACK;
}

// Copies the file at source, whose hot journal no reader has rolled back yet, as it was last
// committed: the journal, then the file, copied byte for byte beside target, and the copy rolled
// back through the copied journal, as the first reader of the file would roll back the file.
// Whatever a reader does to the source meanwhile, the journal holds the committed state of
// every page the killed transaction changed.
void copyCommittedState(
    const fs::path &source, const fs::path &target, const std::string &windowsPath)
{
    fs::path journal = source, targetJournal = target;
    journal += "-journal";
    targetJournal += "-journal";
    // What the first try left at target goes first: the MinGW library refuses to copy over an
    // existing file ("File exists") whatever the options say.
    std::error_code ec;
    fs::remove(targetJournal, ec);
    fs::remove(target, ec);
    ec.clear();
    fs::copy_file(journal, targetJournal, ec);
    if (!ec)
        fs::copy_file(source, target, ec);
    if (ec)
        throw workstation::Error("La base de données n'a pas pu être copiée (" + ec.message() + ")")
            .inFile(windowsPath);
    SqliteConnection copy = openConnection(target, SQLITE_OPEN_READWRITE, fileNameOf(windowsPath));
    int rc =
        sqlite3_exec(copy.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, windowsPath, sqlite3_errmsg(copy.get()));
}

} // namespace

void copyDatabaseFile(const fs::path &source, const fs::path &target,
    const std::string &windowsPath, CopySync sync, const Monitor *monitor)
{
    SqliteConnection from =
        openConnection(source, SQLITE_OPEN_READONLY, windowsPath, copyVfs(), monitor);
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
                    || now - state.start >= std::chrono::milliseconds(kBusyTimeoutMs))
                    return 0;
                sqlite3_sleep(attempts < 5 ? 1 << attempts : 100);
                return 1;
            },
            &wait);
    }
    try {
        copyDatabase(from.get(), target, windowsPath, sync);
    } catch (const workstation::Error &) {
        if (monitor)
            monitor->checkCancel();
        // A working copy may be taken from a file no reader has rolled back yet; a backup is
        // always taken under the lock of a connection that has.
        if (sync != CopySync::Temporary || !hotJournal(from.get()))
            throw;
        from = SqliteConnection();
        copyCommittedState(source, target, windowsPath);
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

bool HeldDatabase::holdsNoTable() const
{
    int rc = SQLITE_OK;
    Statement statement =
        Statement::prepare(m_connection->get(), "SELECT count(*) FROM sqlite_master", rc);
    if (!statement || statement.step() != SQLITE_ROW)
        fail(rc == SQLITE_OK ? sqlite3_errcode(m_connection->get()) : rc, m_windowsPath,
            sqlite3_errmsg(m_connection->get()));
    return sqlite3_column_int64(statement.get(), 0) == 0;
}

void HeldDatabase::vacuum()
{
    sqlite3 *db = m_connection->get();
    int rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    switch (rc & 0xFF) {
    case SQLITE_OK:
        return;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOTADB:
    case SQLITE_FULL:
        fail(rc, m_windowsPath, sqlite3_errmsg(db));
    case SQLITE_CORRUPT:
        throw workstation::Error("Le fichier est endommagé ; il n'a pas été compacté ("
            + std::string(sqlite3_errmsg(db)) + ")")
            .inFile(m_windowsPath);
    default:
        throw workstation::Error(
            "Le fichier n'a pas pu être compacté (" + std::string(sqlite3_errmsg(db)) + ")")
            .inFile(m_windowsPath);
    }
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

namespace {

// The bytes of the database image at the start of the file: the header's page count times its
// page size, when the header's count is valid (its version-valid-for number equals the change
// counter); the whole file otherwise. A commit that shrinks the database writes the smaller
// count and truncates the file after its journal is finalized: a kill in between leaves the
// committed database with pages past its end, which are not part of it. -1 when the file
// cannot be read.
std::intmax_t imageSize(std::ifstream &in, std::uintmax_t fileSize)
{
    unsigned char header[100];
    if (fileSize < sizeof header || !in.read(reinterpret_cast<char *>(header), sizeof header))
        return in ? std::intmax_t(fileSize) : -1;
    in.seekg(0);
    auto number = [&](int offset) {
        return std::uint32_t(header[offset]) << 24 | std::uint32_t(header[offset + 1]) << 16
            | std::uint32_t(header[offset + 2]) << 8 | std::uint32_t(header[offset + 3]);
    };
    std::uintmax_t pageSize = std::uint32_t(header[16]) << 8 | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    std::uintmax_t image = std::uintmax_t(number(28)) * pageSize;
    if (number(24) != number(92) || image == 0 || image > fileSize)
        return std::intmax_t(fileSize);
    return std::intmax_t(image);
}

} // namespace

bool sameDatabasePages(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    auto sizeA = fs::file_size(a, ec);
    if (ec)
        return false;
    auto sizeB = fs::file_size(b, ec);
    if (ec)
        return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second)
        return false;
    std::intmax_t imageA = imageSize(first, sizeA), imageB = imageSize(second, sizeB);
    if (imageA < 0 || imageA != imageB)
        return false;
    const auto size = std::uintmax_t(imageA);
    // Header bytes a copy writes for itself: the file change counter and the size in pages
    // (24-31; the sizes of the database images are compared above), the schema cookie (40-43),
    // the version-valid-for number and the SQLite version (92-99).
    auto ignored = [](std::uintmax_t offset) {
        return (offset >= 24 && offset < 32) || (offset >= 40 && offset < 44)
            || (offset >= 92 && offset < 100);
    };
    std::vector<char> left(1 << 16), right(1 << 16);
    for (std::uintmax_t offset = 0; offset < size;) {
        auto chunk = std::streamsize(std::min<std::uintmax_t>(left.size(), size - offset));
        if (!first.read(left.data(), chunk) || !second.read(right.data(), chunk))
            return false;
        if (offset >= 100) {
            if (std::memcmp(left.data(), right.data(), std::size_t(chunk)) != 0)
                return false;
        } else {
            for (std::streamsize i = 0; i < chunk; ++i)
                if (left[std::size_t(i)] != right[std::size_t(i)]
                    && !ignored(offset + std::uintmax_t(i)))
                    return false;
        }
        offset += std::uintmax_t(chunk);
    }
    return true;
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

} // namespace purgeval::engine
