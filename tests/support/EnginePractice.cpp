/*
 * Gives each test a private folder tree with an engine over it, and reads and writes its database
 * files through separate SQLite connections. The constructor makes the root, the prefix and the
 * data folder in that order; the destructor removes the tree. The SQL helers open a connection, do
 * their work and close it within the call, so what they write is in the file before the engine or
 * another helper looks. Failures in the SQL are thrown as runtime_error with SQLite's message and
 * the statement.
 */
#include "support/EnginePractice.h"

#include "engine/SqliteNames.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace purgeval::test {

namespace fs = std::filesystem;

namespace {

// Removes folder with all it holds. On Windows through the \\?\ form: MinGW's remove_all,
// reading a folder whose path has MAX_PATH characters or more, reads the current folder instead
// and fails, leaving the tree behind.
void removeTree(const fs::path &folder, std::error_code &ec)
{
#ifdef _WIN32
    const fs::path extended = workstation::extendedLengthForm(folder);
    std::error_code kind;
    // symlink_status looks at the link itself, so a link to a folder is removed as an entry and
    // the files it points to are left alone. The contents go first because remove takes only an
    // empty folder.
    if (fs::is_directory(fs::symlink_status(extended, kind))) {
        for (const fs::directory_entry &entry : workstation::folderEntries(folder, ec)) {
            removeTree(entry.path(), ec);
            if (ec)
                return;
        }
        if (ec)
            return;
    }
    ec.clear();
    fs::remove(extended, ec);
#else
    fs::remove_all(folder, ec);
#endif
}

// A path under the system's temporary folder that no other test of any process uses, empty. Its
// name holds a random number beside the process's: Windows gives a process number again soon
// after its process ends, and a folder left by a test killed then would be found again.
fs::path uniqueFolder()
{
    static std::atomic<int> counter {0};
    // Two 32-bit draws make one 64-bit number, the first multiplied by 2^32: draws of 1 and 2
    // print as 0000000100000002. Being static, it is drawn once per process, and the counter tells
    // apart the folders of that process.
    static const unsigned long long run =
        std::random_device {}() * 4294967296ULL + std::random_device {}();
    // Sixteen hexadecimal digits and the terminating zero.
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", run);
    fs::path folder = fs::temp_directory_path()
        / ("purgeval-test-" + std::to_string(::getpid()) + "-" + random + "-"
            + std::to_string(counter++));
    std::error_code ec;
    removeTree(folder, ec);
    if (ec)
        throw fs::filesystem_error("cannot remove", folder, ec);
    return folder;
}

// Runs from the constructor's initialiser list, so the folder for drive C exists before the engine
// is constructed on the prefix. uniqueFolder only chooses a path and creates nothing.
fs::path makeRoot()
{
    fs::path root = uniqueFolder();
    fs::create_directories(workstation::mapWindowsPath("C:\\", root / "prefix"));
    return root;
}

} // namespace

TemporaryFolder::TemporaryFolder() : m_path(uniqueFolder())
{
    fs::create_directories(m_path);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ec;
    removeTree(m_path, ec);
}

EnginePractice::EnginePractice() : m_root(makeRoot()), m_prefix(m_root / "prefix"), engine(m_prefix)
{
    fs::create_directories(dataFolder());
}

EnginePractice::~EnginePractice()
{
    // The error is dropped: a destructor must not throw, and a folder that cannot be removed does
    // not fail the test.
    std::error_code ec;
    removeTree(m_root, ec);
}

fs::path EnginePractice::dataFolder() const
{
    return workstation::mapWindowsPath("C:\\Base\\Fichiers", m_prefix);
}

fs::path EnginePractice::driveC() const
{
    return workstation::mapWindowsPath("C:\\", m_prefix);
}

// Only the parent folders are created; the last component is left for the caller to make.
fs::path EnginePractice::hostPath(const std::string &windowsPath) const
{
    fs::path path = workstation::mapWindowsPath(windowsPath, m_prefix);
    fs::create_directories(path.parent_path());
    return path;
}

engine::Database &EnginePractice::open(std::string_view file)
{
    return engine.openDatabase("C:\\Base\\Fichiers\\" + std::string(file));
}

void EnginePractice::createDatabase(const fs::path &path, const std::string &sql)
{
    fs::create_directories(path.parent_path());
    // An earlier file would make CREATE TABLE fail on a table that exists already. Removing a file
    // that is not there is no error.
    fs::remove(path);
    execAt(path, sql);
}

void EnginePractice::exec(std::string_view file, const std::string &sql) const
{
    execAt(dataFolder() / std::string(file), sql);
}

void EnginePractice::execAt(const fs::path &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(engine::sqliteFileName(path).c_str(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, engine::systemVfs())
        != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.string());
    char *message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // The text is copied before sqlite3_free releases it; message stays null when the script
    // succeeds.
    std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("SQL failed on " + path.string() + ": " + text + "\n" + sql);
}

// Each statement is prepared, bound, stepped once and finalized before the next is prepared, so a
// later one can use a table that an earlier one created. Without a BEGIN in the script each
// commits by itself, and a failure leaves the earlier ones in the file. An entry must hold a
// single SQL statement, since prepare compiles just the first.
void EnginePractice::exec(std::string_view file, const Script &script) const
{
    fs::path path = dataFolder() / std::string(file);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path.string());
    }
    // The message belongs to the connection, so it is copied before the close. The connection is
    // closed here, and callers only throw the result.
    auto failed = [&](const std::string &sql) {
        std::string text = sqlite3_errmsg(db);
        sqlite3_close(db);
        return std::runtime_error("SQL failed on " + path.string() + ": " + text + "\n" + sql);
    };
    for (const Script::Statement &statement : script.statements) {
        sqlite3_stmt *prepared = nullptr;
        if (sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK)
            throw failed(statement.sql);
        // SQLite reads an unbound parameter as NULL, so two "?" with one value would quietly store
        // a NULL; the count is checked to stop that.
        if (sqlite3_bind_parameter_count(prepared) != int(statement.values.size())) {
            sqlite3_finalize(prepared);
            sqlite3_close(db);
            throw std::runtime_error("wrong number of values for: " + statement.sql);
        }
        int rc = SQLITE_OK;
        for (int i = 0; i < int(statement.values.size()) && rc == SQLITE_OK; ++i) {
            const engine::Value &value = statement.values[std::size_t(i)];
            switch (value.kind()) {
            case engine::Value::Kind::Empty:
            case engine::Value::Kind::Null:
                // SQLite numbers parameters from 1, the vector from 0. Empty and Null are both
                // stored as NULL.
                rc = sqlite3_bind_null(prepared, i + 1);
                break;
            case engine::Value::Kind::Text:
                // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
                rc = sqlite3_bind_text(prepared, i + 1, value.text().c_str(),
                    int(value.text().size()), SQLITE_TRANSIENT);
                break;
            case engine::Value::Kind::Integer:
                rc = sqlite3_bind_int64(prepared, i + 1, value.integer());
                break;
            case engine::Value::Kind::Double:
                rc = sqlite3_bind_double(prepared, i + 1, value.real());
                break;
            case engine::Value::Kind::Boolean:
                // True is stored as -1, as Visual Basic represents it, so query gives it back as
                // the integer -1.
                rc = sqlite3_bind_int(prepared, i + 1, value.boolean() ? -1 : 0);
                break;
            }
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_step(prepared);
        // Finalized before failed can run, because sqlite3_close refuses a connection that still
        // has a statement.
        sqlite3_finalize(prepared);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw failed(statement.sql);
    }
    sqlite3_close(db);
}

std::vector<Row> EnginePractice::query(std::string_view file, const std::string &sql) const
{
    return queryAt(dataFolder() / std::string(file), sql);
}

std::vector<Row> EnginePractice::queryAt(const fs::path &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    // Opened read-only, so a missing file is an error and is not created empty.
    if (sqlite3_open_v2(
            engine::sqliteFileName(path).c_str(), &db, SQLITE_OPEN_READONLY, engine::systemVfs())
        != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path.string());
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::string text = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("SQL failed: " + text + "\n" + sql);
    }
    std::vector<Row> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            // The type is asked for each value, not each column, as SQLite can store different
            // types in one column: a text '12' comes back as text even beside an integer 12.
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL:
                row.push_back(engine::Value::null());
                break;
            case SQLITE_INTEGER:
                row.push_back(engine::Value(std::int64_t(sqlite3_column_int64(statement, i))));
                break;
            case SQLITE_FLOAT:
                row.push_back(engine::Value(sqlite3_column_double(statement, i)));
                break;
            default:
                row.push_back(engine::Value(std::string(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, i)))));
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace purgeval::test
