#include "engine/DatabaseCopy.h"

#include "CopyVfs.h"
#include "ShareModes.h"
#include "SqliteConnection.h"
#include "Statement.h"
#include "engine/CopyCalls.h"
#include "engine/LockTimes.h"
#include "engine/Monitor.h"
#include "workstation/Error.h"
#include "workstation/WindowsPath.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// A read transaction on the main database of connection, from its construction to its
// destruction: the connection holds its shared lock on the file, so that no writer commits
// meanwhile and the file holds what was last committed (SQLite, taking the lock, rolls back
// what a killed writer left; a read-only connection fails instead). Waits for the lock through
// the connection's busy handler.
class ReadTransaction
{
public:
    ReadTransaction(sqlite3 *connection, const std::string &windowsPath) : m_connection(connection)
    {
        int rc = sqlite3_exec(
            connection, "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        // A file that another program holds with its share modes (Windows): that program's lock.
        if ((rc & 0xFF) == SQLITE_IOERR && isSharingViolation(sqlite3_system_errno(connection)))
            rc = SQLITE_BUSY;
        std::string detail = sqlite3_errmsg(connection);
        end();
        fail(rc, windowsPath, detail.c_str());
    }
    ~ReadTransaction() { end(); }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    // Nothing was written: ending the transaction cannot fail in a way that matters (a
    // connection in exclusive locking mode keeps its lock).
    void end()
    {
        if (!sqlite3_get_autocommit(m_connection))
            (void)sqlite3_exec(m_connection, "COMMIT", nullptr, nullptr, nullptr);
    }

    sqlite3 *m_connection;
};

using File = CopyCalls::File;

// The bytes of the database image at the start of a file whose first 100 bytes are header, as
// its header counts them: its page count times its page size, when that count is valid (not 0,
// and its version-valid-for number equal to the change counter); 0 otherwise.
std::uintmax_t countedImage(const unsigned char *header)
{
    auto number = [&](int offset) {
        return std::uint32_t(header[offset]) << 24 | std::uint32_t(header[offset + 1]) << 16
            | std::uint32_t(header[offset + 2]) << 8 | std::uint32_t(header[offset + 3]);
    };
    std::uintmax_t pageSize = std::uint32_t(header[16]) << 8 | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    if (number(24) != number(92))
        return 0;
    return std::uintmax_t(number(28)) * pageSize;
}

// The bytes that a copy byte for byte takes of a file of fileSize bytes whose first 100 bytes
// are header, read under a connection's lock: its database image, as imageSize gives it. None
// for a file that such a copy cannot take as it stands, which the online backup API copies
// through SQLite instead:
// - a file in WAL mode (read and write versions 2): what was last committed may be in the WAL
//   file only, and SQLite reads it from there;
// - a header that SQLite itself refuses or reads otherwise: not an SQLite file's, a page size
//   that is none, a valid page count past the end of the file (the backup API then says what is
//   wrong), no valid page count and a size that is not a whole number of pages (SQLite reads the
//   last page filled with zeros);
// - on Windows, an image over 1 GiB: the 512 bytes at 0x40000000 (in the lock-byte page, which
//   SQLite never uses) are where SQLite takes its locks, and Windows refuses to read a range that
//   another handle has locked, as the caller's write lock is.
std::optional<std::uintmax_t> imageToCopy(const unsigned char *header, std::uintmax_t fileSize)
{
    static constexpr char kMagic[] = "SQLite format 3";
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || header[18] != 1 || header[19] != 1)
        return std::nullopt;
    std::uintmax_t pageSize = std::uint32_t(header[16]) << 8 | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return std::nullopt;
    std::uintmax_t image = countedImage(header);
    if (image > fileSize)
        return std::nullopt;
    if (image == 0) {
        if (fileSize % pageSize != 0)
            return std::nullopt;
        image = fileSize;
    }
#ifdef _WIN32
    constexpr std::uintmax_t kLockBytes = 0x40000000;
    if (image > kLockBytes)
        return std::nullopt;
#endif
    return image;
}

// A copy's failure of the system, error an error code of the system's.
[[noreturn]] void failCopy(int error, const std::string &windowsPath)
{
#ifdef _WIN32
    const bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
#else
    const bool full = error == ENOSPC;
#endif
    if (full)
        throw workstation::Error("Disque plein").inFile(windowsPath);
    // A range that another program keeps locked (Windows): that program's lock.
    if (isSharingViolation(error))
        throw workstation::Error("Base de données verrouillée par un autre programme")
            .inFile(windowsPath);
    throw workstation::Error("La base de données n'a pas pu être copiée ("
        + std::error_code(error, std::system_category()).message() + ")")
        .inFile(windowsPath);
}

// A read, copy or write that made no progress before the end of the image.
[[noreturn]] void failIncomplete(const std::string &windowsPath)
{
    throw workstation::Error("La base de données n'a pas pu être copiée (copie incomplète)")
        .inFile(windowsPath);
}

#ifdef _WIN32

// The handle of the main database file of connection, SQLite's own (reads through it, at their
// offsets, leave SQLite's own as they are).
std::optional<File> sqliteFile(sqlite3 *connection)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_WIN32_GET_HANDLE, &handle)
            != SQLITE_OK
        || handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return std::nullopt;
    return handle;
}

std::optional<std::uintmax_t> sizeOf(File file)
{
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(file, &size))
        return std::nullopt;
    return std::uintmax_t(size.QuadPart);
}

// A new file at path, for writing: its handle, or the system's error.
int createFile(const fs::path &path, File &file)
{
    file = CreateFileW(workstation::extendedLengthForm(path).c_str(), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? int(GetLastError()) : 0;
}

int closeFile(File file)
{
    return CloseHandle(file) ? 0 : int(GetLastError());
}

const File kNoFile = INVALID_HANDLE_VALUE;

#else

// A descriptor that SQLite has open on the main database file of connection, which holds a lock
// on it; none when none is found. The copy reads through one of SQLite's own: a descriptor of
// its own, once closed, would let go of every lock that the process holds on the file (POSIX
// record locks belong to the process, whichever descriptor took them), the connection's and
// the caller's write lock among them. While the process holds a lock on a file, SQLite closes
// none of its descriptors of it (it keeps them open until the last lock goes), so the one found
// stays open throughout the copy. A name that leads to the file another way than the one
// SQLite opened it by (a hard link, another mount) finds none: the backup API copies it.
std::optional<File> sqliteFile(sqlite3 *connection)
{
    const char *name = sqlite3_db_filename(connection, "main");
    struct stat file = {};
    if (!name || !*name || ::stat(name, &file) != 0)
        return std::nullopt;
    // The name still leads to the file that SQLite has open.
    int moved = 1;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK
        || moved)
        return std::nullopt;
    std::unique_ptr<char, void (*)(void *)> resolved(::realpath(name, nullptr), std::free);
    if (!resolved)
        return std::nullopt;
    const std::string_view path(resolved.get());
    std::unique_ptr<DIR, int (*)(DIR *)> descriptors(::opendir("/proc/self/fd"), ::closedir);
    if (!descriptors)
        return std::nullopt;
    std::string link(path.size() + 1, '\0');
    while (const dirent *entry = ::readdir(descriptors.get())) {
        char *end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(descriptors.get()))
            continue;
        // Only a descriptor of that path is looked at (its link in /proc names the file it was
        // opened on): the others are other threads' (a toolkit's, a pipe), which this thread
        // has no business reading while they open and close them.
        const std::string entryPath = "/proc/self/fd/" + std::string(entry->d_name);
        const ssize_t length = ::readlink(entryPath.c_str(), link.data(), link.size());
        if (length < 0 || std::size_t(length) != path.size()
            || std::string_view(link.data(), path.size()) != path)
            continue;
        struct stat status = {};
        if (::fstat(int(fd), &status) != 0)
            continue;
        const int mode = ::fcntl(int(fd), F_GETFL);
        if (status.st_dev == file.st_dev && status.st_ino == file.st_ino && mode != -1
            && (mode & O_ACCMODE) != O_WRONLY && (mode & O_PATH) == 0)
            return int(fd);
    }
    return std::nullopt;
}

std::optional<std::uintmax_t> sizeOf(File file)
{
    struct stat status = {};
    if (::fstat(file, &status) != 0)
        return std::nullopt;
    return std::uintmax_t(status.st_size);
}

// A new file at path, for writing: its descriptor, or the system's error. Made with the
// permissions SQLite gives a database file it creates.
int createFile(const fs::path &path, File &file)
{
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return file == -1 ? errno : 0;
}

int closeFile(File file)
{
    return ::close(file) == 0 ? 0 : errno;
}

const File kNoFile = -1;

#endif

// The new file a copy writes, closed with the object (an error on the way out then ignored:
// the copy has failed already).
class TargetFile
{
public:
    TargetFile(const fs::path &path, const std::string &windowsPath)
    {
        if (int error = createFile(path, m_file))
            failCopy(error, windowsPath);
    }
    ~TargetFile()
    {
        if (m_file != kNoFile)
            (void)closeFile(m_file);
    }
    TargetFile(const TargetFile &) = delete;
    TargetFile &operator=(const TargetFile &) = delete;

    File get() const { return m_file; }
    void close(const std::string &windowsPath)
    {
        int error = closeFile(std::exchange(m_file, kNoFile));
        if (error)
            failCopy(error, windowsPath);
    }

private:
    File m_file = kNoFile;
};

// The first size bytes of source into target, at the same offsets: in the kernel where the
// system copies (Linux, copy_file_range) until the file system refuses, otherwise (or then)
// read and written in large pieces. Every call may do less than it is asked.
void copyBytes(File source, File target, std::uintmax_t size, const std::string &windowsPath)
{
    const CopyCalls &calls = copyCalls();
    std::uintmax_t offset = 0;
#ifndef _WIN32
    constexpr std::uintmax_t kMostCopied = std::uintmax_t(1) << 30;
    while (offset < size) {
        std::size_t done = 0;
        int error = calls.copy(
            source, target, offset, std::size_t(std::min(size - offset, kMostCopied)), done);
        // Between two file systems, or on one that cannot copy (the kernel's own reasons).
        if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
            break;
        if (error)
            failCopy(error, windowsPath);
        if (done == 0)
            failIncomplete(windowsPath);
        offset += done;
    }
#endif
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::unique_ptr<char[]> buffer;
    while (offset < size) {
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(kPiece);
        std::size_t read = 0;
        int error = calls.read(source, buffer.get(),
            std::size_t(std::min<std::uintmax_t>(size - offset, kPiece)), offset, read);
        if (error)
            failCopy(error, windowsPath);
        if (read == 0)
            failIncomplete(windowsPath);
        for (std::size_t written = 0; written < read;) {
            std::size_t done = 0;
            error =
                calls.write(target, buffer.get() + written, read - written, offset + written, done);
            if (error)
                failCopy(error, windowsPath);
            if (done == 0)
                failIncomplete(windowsPath);
            written += done;
        }
        offset += read;
    }
}

// Copies the database image of the file open on connection into a new file at target, byte for
// byte, synced before the call returns when durable. The caller holds the connection's lock on
// the file (a read transaction, or a HeldDatabase's exclusive lock) throughout: what it reads is
// what was last committed. False, with nothing made, for a file that such a copy does not take
// (imageToCopy), or whose handle of SQLite's cannot be found: the caller copies it through the
// backup API.
bool copyImage(
    sqlite3 *connection, const fs::path &target, const std::string &windowsPath, CopySync sync)
{
    std::optional<File> source = sqliteFile(connection);
    if (!source)
        return false;
    const CopyCalls &calls = copyCalls();
    unsigned char header[100];
    std::size_t read = 0;
    if (int error = calls.read(*source, header, sizeof header, 0, read))
        failCopy(error, windowsPath);
    std::optional<std::uintmax_t> fileSize = sizeOf(*source);
    if (read < sizeof header || !fileSize)
        return false;
    std::optional<std::uintmax_t> image = imageToCopy(header, *fileSize);
    if (!image)
        return false;
    TargetFile copy(target, windowsPath);
    copyBytes(*source, copy.get(), *image, windowsPath);
    if (sync == CopySync::Durable)
        if (int error = calls.sync(copy.get()))
            failCopy(error, windowsPath);
    copy.close(windowsPath);
    return true;
}

// Copies the database open on source into a new file at target: byte for byte under a read
// transaction of source, or through the online backup API for a file that such a copy does not
// take.
void copyDatabase(sqlite3 *source, const fs::path &target, const std::string &windowsPath,
    CopySync sync = CopySync::Durable)
{
    {
        ReadTransaction read(source, windowsPath);
        if (copyImage(source, target, windowsPath, sync))
            return;
    }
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

// A file's bytes read in order from its start: through a stream of its own, for a file that no
// connection of the process holds (closing the stream lets go of the process's locks on it), or
// through the handle of SQLite's own of a file that a connection holds, with the size of either.
class FileBytes
{
public:
    explicit FileBytes(const fs::path &file) : m_stream(file, std::ios::binary)
    {
        std::error_code ec;
        m_size = fs::file_size(file, ec);
        m_readable = !ec && bool(m_stream);
    }
    explicit FileBytes(sqlite3 *connection)
    {
        if (std::optional<File> handle = sqliteFile(connection)) {
            m_handle = *handle;
            std::optional<std::uintmax_t> size = sizeOf(*handle);
            m_size = size.value_or(0);
            m_readable = size.has_value();
        }
    }

    bool readable() const { return m_readable; }
    std::uintmax_t size() const { return m_size; }

    // The next count bytes; false when they cannot all be read.
    bool read(char *out, std::size_t count)
    {
        if (!m_handle) {
            if (!m_stream.read(out, std::streamsize(count)))
                return false;
        } else {
            for (std::size_t got = 0; got < count;) {
                std::size_t done = 0;
                if (copyCalls().read(*m_handle, out + got, count - got, m_offset + got, done) != 0
                    || done == 0)
                    return false;
                got += done;
            }
        }
        m_offset += count;
        return true;
    }
    void rewind()
    {
        m_offset = 0;
        if (!m_handle) {
            m_stream.clear();
            m_stream.seekg(0);
        }
    }

private:
    std::ifstream m_stream;
    std::optional<File> m_handle;
    std::uintmax_t m_size = 0;
    std::uintmax_t m_offset = 0;
    bool m_readable = false;
};

// The bytes of the database image at the start of the file: the header's page count times its
// page size, when the header's count is valid (its version-valid-for number equals the change
// counter); the whole file otherwise. A commit that shrinks the database writes the smaller
// count and truncates the file after its journal is finalized: a kill in between leaves the
// committed database with pages past its end, which are not part of it. -1 when the file
// cannot be read.
std::intmax_t imageSize(FileBytes &in)
{
    unsigned char header[100];
    if (!in.readable())
        return -1;
    if (in.size() < sizeof header)
        return std::intmax_t(in.size());
    if (!in.read(reinterpret_cast<char *>(header), sizeof header))
        return -1;
    in.rewind();
    std::uintmax_t image = countedImage(header);
    if (image == 0 || image > in.size())
        return std::intmax_t(in.size());
    return std::intmax_t(image);
}

bool samePages(FileBytes &first, FileBytes &second)
{
    std::intmax_t imageA = imageSize(first), imageB = imageSize(second);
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
        auto chunk = std::size_t(std::min<std::uintmax_t>(left.size(), size - offset));
        if (!first.read(left.data(), chunk) || !second.read(right.data(), chunk))
            return false;
        if (offset >= 100) {
            if (std::memcmp(left.data(), right.data(), chunk) != 0)
                return false;
        } else {
            for (std::size_t i = 0; i < chunk; ++i)
                if (left[i] != right[i] && !ignored(offset + i))
                    return false;
        }
        offset += chunk;
    }
    return true;
}

} // namespace

bool sameDatabasePages(const fs::path &a, const fs::path &b)
{
    FileBytes first(a), second(b);
    return samePages(first, second);
}

bool HeldDatabase::holdsSamePagesAs(const fs::path &other) const
{
    FileBytes held(m_connection->get()), copy(other);
    return samePages(held, copy);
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
