#include "engine/FileCheck.h"

#include "ShareModes.h"
#include "SqliteConnection.h"
#include "Statement.h"
#include "engine/LockTimes.h"
#include "engine/Monitor.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

namespace purgeval::engine {

namespace {

namespace fs = std::filesystem;

// The wait for another program's lock, as the engine's connections wait: at most
// kBusyTimeoutMs, ended by a stop, the wait shown by the monitor.
struct Wait
{
    const Monitor *monitor;
    std::chrono::steady_clock::time_point start;
};

int waitForLock(void *argument, int attempts)
{
    auto &wait = *static_cast<Wait *>(argument);
    auto now = std::chrono::steady_clock::now();
    if (attempts == 0)
        wait.start = now;
    if ((wait.monitor && wait.monitor->cancelRequested())
        || now - wait.start >= std::chrono::milliseconds(kBusyTimeoutMs))
        return 0;
    sqlite3_sleep(attempts < 5 ? 1 << attempts : 100);
    return 1;
}

std::string text(const Statement &statement, int column)
{
    const unsigned char *value = sqlite3_column_text(statement.get(), column);
    return value ? reinterpret_cast<const char *>(value) : "";
}

std::string quotedName(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// A finding of the check for what SQLite answered: a lock held by another program is no
// finding but an Error (the file could not be checked), as is a stop asked by the user.
class Checker
{
public:
    Checker(sqlite3 *db, const std::string &windowsPath, const Monitor *monitor)
        : m_db(db), m_windowsPath(windowsPath), m_monitor(monitor)
    {
    }

    // The problem that rc tells, "" for none.
    std::string problem(int rc) const
    {
        if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
            return {};
        if (m_monitor)
            m_monitor->checkCancel();
        switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw workstation::Error("Base de données verrouillée par un autre programme")
                .inFile(m_windowsPath)
                .ofTheWholeFile();
        case SQLITE_NOTADB:
            return "Ce fichier n'est pas une base de données Purgeval (SQLite)";
        case SQLITE_NOMEM:
            throw std::bad_alloc();
        default:
            return sqlite3_errmsg(m_db);
        }
    }

    // The statement of sql, or the problem that stops it in problem.
    Statement prepare(std::string_view sql, std::string &found) const
    {
        int rc = SQLITE_OK;
        Statement statement = Statement::prepare(m_db, sql, rc);
        found = problem(rc);
        return statement;
    }

    // The single integer that sql gives, or nullopt with the problem in found.
    std::optional<std::int64_t> integer(std::string_view sql, std::string &found) const
    {
        Statement statement = prepare(sql, found);
        if (!statement)
            return std::nullopt;
        int rc = statement.step();
        if (rc != SQLITE_ROW) {
            found = problem(rc);
            return std::nullopt;
        }
        return statement.integerAt(0);
    }

private:
    sqlite3 *m_db;
    const std::string &m_windowsPath;
    const Monitor *m_monitor;
};

void check(sqlite3 *db, const std::string &windowsPath, const Monitor *monitor, bool countRecords,
    FileCheck &result)
{
    Checker checker(db, windowsPath, monitor);
    auto fail = [&](std::string problem) { result.problems.push_back(std::move(problem)); };
    // Its tables: the schema read is where a file that is no database, or whose first page or
    // schema is damaged, shows it.
    std::string problem;
    Statement tables = checker.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
        problem);
    if (!tables)
        return fail(problem);
    for (int rc = tables.step();; rc = tables.step()) {
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return fail(checker.problem(rc));
        result.tables.push_back({text(tables, 0), std::nullopt});
    }

    result.pageSize = checker.integer("PRAGMA page_size", problem).value_or(0);
    result.freePages = checker.integer("PRAGMA freelist_count", problem).value_or(0);

    Statement integrity = checker.prepare(
        "PRAGMA integrity_check(" + std::to_string(FileCheck::kMaxProblems) + ")", problem);
    if (!integrity)
        return fail(problem);
    for (int rc = integrity.step();; rc = integrity.step()) {
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            fail(checker.problem(rc));
            break;
        }
        // A row may hold several findings, one a line, under a heading that names the
        // schema ("*** in database main ***").
        std::string row = text(integrity, 0);
        if (row == "ok")
            continue;
        std::size_t start = 0;
        while (start <= row.size()) {
            std::size_t end = std::min(row.find('\n', start), row.size());
            std::string line = row.substr(start, end - start);
            if (!line.empty() && !line.starts_with("*** "))
                fail(std::move(line));
            start = end + 1;
        }
    }

    if (!countRecords)
        return;
    for (TableRecords &table : result.tables) {
        if (monitor) {
            monitor->checkCancel();
        }
        std::string counted;
        table.records = checker.integer("SELECT count(*) FROM " + quotedName(table.table), counted);
        // A table that cannot be read whole says why, unless the check said it already.
        if (!table.records && result.problems.empty())
            fail(table.table + " : " + counted);
    }
}

} // namespace

FileCheck checkDatabaseFile(
    const fs::path &file, const std::string &windowsPath, const Monitor *monitor, bool countRecords)
{
    FileCheck result;
    std::error_code ec;
    result.bytes = fs::file_size(file, ec);
    if (ec)
        throw workstation::Error("Fichier introuvable").inFile(windowsPath).ofTheWholeFile();
    // Opened for writing, though nothing is written: a journal that a writer killed left behind
    // is rolled back first, as any program opening the file does, instead of being taken for
    // damage. A file that cannot be written is read as it stands.
    std::optional<SqliteConnection> opened =
        openUnlessHeld(file, SQLITE_OPEN_READWRITE, nullptr, monitor);
    if (!opened) {
        if (monitor)
            monitor->checkCancel();
        throw workstation::Error("Base de données verrouillée par un autre programme")
            .inFile(windowsPath)
            .ofTheWholeFile();
    }
    SqliteConnection connection = std::move(*opened);
    if (connection.openCode() != SQLITE_OK)
        connection = SqliteConnection(file, SQLITE_OPEN_READONLY);
    if (connection.openCode() != SQLITE_OK)
        throw workstation::Error("Impossible d'ouvrir la base de données")
            .inFile(windowsPath)
            .ofTheWholeFile();
    Wait wait {monitor, {}};
    if (sqlite3_busy_handler(connection.get(), waitForLock, &wait) != SQLITE_OK
        || sqlite3_exec(connection.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw workstation::Error("Impossible d'ouvrir la base de données")
            .inFile(windowsPath)
            .ofTheWholeFile();
    check(connection.get(), windowsPath, monitor, countRecords, result);
    // Only read: the end of the transaction gives up the read lock.
    (void)sqlite3_exec(connection.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
}

} // namespace purgeval::engine
