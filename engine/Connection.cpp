#include "Connection.h"

#include "BatchGroup.h"
#include "NotADatabase.h"
#include "ShareModes.h"
#include "engine/SqlText.h"
#include "workstation/Characters.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <chrono>
#include <iterator>
#include <optional>
#include <thread>

namespace purgeval::engine {

namespace {

// Jet's CLng: a number rounded half to even to a 32-bit integer, a text that reads as a number
// converted the same way; anything else gives Null, so that it matches nothing.
void clngFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    std::optional<double> number;
    switch (sqlite3_value_type(arguments[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        number = sqlite3_value_double(arguments[0]);
        break;
    case SQLITE_TEXT: {
        const char *text = reinterpret_cast<const char *>(sqlite3_value_text(arguments[0]));
        number = workstation::regional::readNumber(text ? text : "");
        break;
    }
    default:
        break;
    }
    if (auto rounded = number ? workstation::regional::roundToLong(*number) : std::nullopt)
        sqlite3_result_int64(context, *rounded);
    else
        sqlite3_result_null(context);
}

// A file name as an SQLite URI: every byte but unreserved ones and separators escaped, so that
// no "?" or "#" of the path is taken for the URI's own.
std::string fileUri(const std::filesystem::path &file)
{
    const std::u8string path = file.generic_u8string();
    std::string uri = "file://";
    if (!path.starts_with(u8"/"))
        uri += '/'; // a drive letter: file:///C:/...
    for (char8_t c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || byte == '/' || byte == '.' || byte == '-' || byte == '_'
            || byte == '~' || byte == ':') {
            uri += char(byte);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 15];
        }
    }
    return uri;
}

} // namespace

// kStopFunction(row, watch, conditions...): true, or when watch and the user asked to stop, an
// error that ends the statement, which keeps the row where it stopped. Counts each condition
// that holds, and the rows where one does.
void Connection::stopFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
{
    auto *database = static_cast<Connection *>(sqlite3_user_data(context));
    if (count < 2) {
        sqlite3_result_error(context, "purgeval_stop_check: row and watch expected", -1);
        return;
    }
    if (sqlite3_value_int(arguments[1]) != 0 && database->m_monitor
        && database->m_monitor->cancelRequested()) {
        database->m_stopRow = sqlite3_value_int64(arguments[0]);
        sqlite3_result_error(context, "Opération annulée", -1);
        return;
    }
    std::vector<std::int64_t> &counts = database->m_stopCounts;
    const std::size_t conditions = std::size_t(count - 2);
    if (counts.size() < conditions + 1)
        counts.resize(conditions + 1, 0);
    bool any = false;
    for (std::size_t i = 0; i < conditions; ++i)
        if (sqlite3_value_int(arguments[i + 2]) != 0) {
            ++counts[i];
            any = true;
        }
    if (any)
        ++counts[conditions];
    sqlite3_result_int(context, 1);
}

int Connection::addFunction(
    const char *name, int arguments, void (*function)(sqlite3_context *, int, sqlite3_value **))
{
    if (std::find(m_functions.begin(), m_functions.end(), name) != m_functions.end())
        return SQLITE_OK;
    int rc = sqlite3_create_function(m_handle.get(), name, arguments,
        SQLITE_UTF8 | SQLITE_DIRECTONLY, this, function, nullptr, nullptr);
    if (rc == SQLITE_OK)
        m_functions.emplace_back(name);
    return rc;
}

std::optional<std::size_t> TableInfo::find(std::string_view field) const
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == field)
            return i;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (workstation::equalsAsciiNoCase(columns[i].name, field))
            return i;
    return std::nullopt;
}

// The wait for a lock held by another program: short sleeps at first (most locks are held for
// a commit's few milliseconds), then steps of 100 ms, each after a look at whether the user
// asked to stop. attempts is 0 at the first call of each wait.
int Connection::busyHandler(void *self, int attempts)
{
    using namespace std::chrono;
    auto *database = static_cast<Connection *>(self);
    auto now = steady_clock::now();
    if (attempts == 0)
        database->m_waitStart = now;
    if (database->m_monitor && database->m_monitor->cancelRequested())
        return 0;
    auto left =
        milliseconds(kBusyTimeoutMs) - duration_cast<milliseconds>(now - database->m_waitStart);
    if (left <= milliseconds(0))
        return 0;
    static constexpr int kSteps[] = {1, 2, 5, 10, 20, 50};
    milliseconds step(attempts < int(std::size(kSteps)) ? kSteps[attempts] : 100);
    if (database->m_monitor)
        database->m_monitor->waiting(database->m_windowsPath);
    sqlite3_sleep(int(std::min(step, left).count()));
    return 1;
}

Connection::Connection(std::string windowsPath, const std::filesystem::path &file, Monitor *monitor)
    : m_windowsPath(std::move(windowsPath)), m_file(file), m_monitor(monitor)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw workstation::Error("Fichier introuvable").inFile(m_windowsPath).ofTheWholeFile();
    // SQLite takes an empty file for a database with no table yet; a practice file never is.
    if (isEmptyFile(file))
        throw workstation::Error(notADatabase(file)).inFile(m_windowsPath).ofTheWholeFile();
    std::optional<SqliteConnection> opened = openUnlessHeld(file,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr, m_monitor, [this] {
            if (m_monitor)
                m_monitor->waiting(m_windowsPath);
        });
    if (!opened) {
        if (m_monitor)
            m_monitor->checkCancel();
        throw workstation::Error("Base de données verrouillée par un autre programme")
            .inFile(m_windowsPath)
            .ofTheWholeFile();
    }
    m_handle = std::move(*opened);
    sqlite3 *db = m_handle.get();
    int rc = m_handle.openCode();
    if (rc == SQLITE_OK)
        rc = sqlite3_extended_result_codes(db, 1);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_handler(db, busyHandler, this);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "CLng", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            clngFunction, nullptr, nullptr);
    // The stop check, for the engine's statements only (not callable from a file's schema).
    if (rc == SQLITE_OK)
        rc = addFunction(kStopFunction.data(), -1, stopFunction);
    if (rc != SQLITE_OK) {
        m_handle = SqliteConnection();
        throw workstation::Error("Impossible d'ouvrir la base de données")
            .inFile(m_windowsPath)
            .ofTheWholeFile();
    }
    // Reading the schema tells a SQLite file from anything else (an Access file, garbage). The
    // statement is finalized before the error is read: its error then is the connection's.
    if (Statement probe = Statement::prepare(db, "SELECT count(*) FROM sqlite_schema", rc))
        rc = probe.step();
    if (rc == SQLITE_ROW) {
        if (Statement encoding = Statement::prepare(db, "PRAGMA encoding", rc);
            encoding && encoding.step() == SQLITE_ROW)
            m_utf8 = std::string_view(
                         reinterpret_cast<const char *>(sqlite3_column_text(encoding.get(), 0)))
                == "UTF-8";
        rc = SQLITE_ROW;
    }
    if (rc != SQLITE_ROW) {
        int code = sqlite3_extended_errcode(db);
        if ((code & 0xFF) == SQLITE_IOERR && isSharingViolation(sqlite3_system_errno(db)))
            code = SQLITE_BUSY;
        m_handle = SqliteConnection();
        if ((code & 0xFF) == SQLITE_BUSY && m_monitor)
            m_monitor->checkCancel();
        if ((code & 0xFF) == SQLITE_NOTADB)
            throw workstation::Error(notADatabase(file)).inFile(m_windowsPath).ofTheWholeFile();
        if ((code & 0xFF) == SQLITE_BUSY)
            throw workstation::Error("Base de données verrouillée par un autre programme")
                .inFile(m_windowsPath)
                .ofTheWholeFile();
        throw workstation::Error("La base de données est illisible")
            .inFile(m_windowsPath)
            .ofTheWholeFile();
    }
}

Connection::~Connection()
{
    *m_self = nullptr;
    if (m_group)
        m_group->remove(*this);
    if (m_inBatch)
        abandonTransaction();
}

void Connection::fail(int code, const std::string &table, const std::string &field, long long row)
{
    // A read or a write that met a part of the file locked by another program (Windows, where
    // SQLite retries it for itself a short while): that program's lock.
    if ((code & 0xFF) == SQLITE_IOERR && isSharingViolation(sqlite3_system_errno(handle())))
        code = SQLITE_BUSY;
    // A wait for a lock ended by the user's stop is the stop, not a lock error.
    if (((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED) && m_monitor)
        m_monitor->checkCancel();
    std::string message = sqlite3_errmsg(handle());
    std::string text;
    std::string where = field;
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = "Base de données verrouillée par un autre programme";
        break;
    case SQLITE_READONLY:
        text = "Base de données en lecture seule";
        break;
    case SQLITE_NOTADB:
        text = notADatabase(m_file);
        break;
    case SQLITE_CORRUPT:
        text = "Base de données endommagée";
        break;
    case SQLITE_FULL:
        text = "Disque plein";
        break;
    case SQLITE_IOERR:
        text = "Erreur d'entrée/sortie sur la base de données";
        break;
    case SQLITE_CONSTRAINT:
        if (code == SQLITE_CONSTRAINT_NOTNULL) {
            text = "Le champ ne peut pas contenir une valeur Null";
            if (auto dot = message.rfind('.'); where.empty() && dot != std::string::npos)
                where = message.substr(dot + 1);
        } else {
            text = "Valeur refusée par la base de données (" + message + ")";
        }
        break;
    default:
        if (message.starts_with("no such column: ")) {
            text = "Champ introuvable";
            if (where.empty())
                where = message.substr(16);
        } else if (message.starts_with("no such table: ")) {
            text = "Table ou requête source introuvable";
        } else {
            text = "Erreur du moteur de base de données (" + message + ")";
        }
        break;
    }
    workstation::Error error(text);
    error.inFile(m_windowsPath);
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_IOERR:
        error.ofTheWholeFile();
        break;
    default:
        break;
    }
    if (!table.empty())
        error.inTable(table);
    if (!where.empty())
        error.inField(where);
    if (row > 0)
        error.atRow(row);
    throw error;
}

std::optional<std::string> Connection::readingSchema(Connection &source)
{
    if (&source == this)
        return "main";
    if (source.inBatch()) {
        if (source.inAtomic())
            return std::nullopt;
        source.commit();
    }
    for (const auto &[file, schema] : m_attached)
        if (file == source.file())
            return schema;
    if (source.utf8() != utf8())
        return std::nullopt;
    std::string schema = "purgeval_source" + std::to_string(m_attached.size() + 1);
    const std::string uri = fileUri(source.file()) + "?mode=ro";
    int rc = SQLITE_OK;
    {
        Statement attach = Statement::prepare(handle(), "ATTACH ?1 AS " + schema, rc);
        if (attach) {
            rc = attach.bindText(1, uri);
            if (rc == SQLITE_OK)
                rc = attach.step();
        }
    }
    const int code = sqlite3_extended_errcode(handle());
    // The source cannot be read (an I/O error, locked, damaged): its own error. Any other
    // refusal leaves the copy to the walk record by record.
    if (rc != SQLITE_DONE && wholeFileFailure(code) && (code & 0xFF) != SQLITE_FULL)
        source.fail(code, {});
    if (rc != SQLITE_DONE)
        return std::nullopt;
    m_attached.emplace_back(source.file(), schema);
    return schema;
}

void Connection::detachSources()
{
    while (!m_attached.empty()) {
        const std::string sql = "DETACH " + m_attached.back().second;
        if (sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return; // still in use: detached when the connection closes
        m_attached.pop_back();
    }
}

void Connection::abandonTransaction()
{
    // Its result is not looked at: the caller is already dealing with a failure, and a
    // transaction that the rollback leaves open is rolled back when the connection closes.
    (void)sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Connection::execute(const char *sql)
{
    int rc = sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(sqlite3_extended_errcode(handle()));
}

Statement Connection::prepare(const std::string &sql, const std::string &table)
{
    int rc = SQLITE_OK;
    Statement statement = Statement::prepare(handle(), sql, rc);
    if (!statement)
        fail(sqlite3_extended_errcode(handle()), table);
    return statement;
}

Statement Connection::tryPrepare(const std::string &sql)
{
    int rc = SQLITE_OK;
    return Statement::prepare(handle(), sql, rc);
}

void Connection::check(int rc, const std::string &table, const std::string &field, long long row)
{
    if (rc != SQLITE_OK)
        fail(rc, table, field, row);
}

const TableInfo &Connection::tableInfo(const std::string &table)
{
    if (auto found = m_tables.find(table); found != m_tables.end())
        return found->second;
    TableInfo info;
    Statement columns = prepare("SELECT name, type, pk, "
                                "(SELECT count(*) FROM pragma_index_list(?1)) "
                                "FROM pragma_table_info(?1)");
    check(columns.bindText(1, table), table);
    int rc;
    info.plain = true;
    while ((rc = columns.step()) == SQLITE_ROW) {
        auto text = [&columns](int i) {
            const unsigned char *t = sqlite3_column_text(columns.get(), i);
            return std::string(t ? reinterpret_cast<const char *>(t) : "");
        };
        info.columns.push_back({text(0), columnKindOf(text(1))});
        if (columns.integerAt(2) != 0 || columns.integerAt(3) != 0)
            info.plain = false;
    }
    if (rc != SQLITE_DONE)
        fail(rc, table);
    if (info.columns.empty())
        throw workstation::Error("Table ou requête source introuvable")
            .inFile(m_windowsPath)
            .inTable(table);
    // The schema's own spelling of the name, for the statements built on it.
    Statement spelling = prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ? "
                                 "COLLATE NOCASE");
    check(spelling.bindText(1, table), table);
    info.name = table;
    rc = spelling.step();
    if (rc == SQLITE_ROW)
        info.name = reinterpret_cast<const char *>(sqlite3_column_text(spelling.get(), 0));
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc, table);
    return m_tables.emplace(table, std::move(info)).first->second;
}

std::int64_t Connection::totalChanges() const
{
    return sqlite3_total_changes64(handle());
}

void Connection::resetCursors()
{
    for (sqlite3_stmt *statement = sqlite3_next_stmt(handle(), nullptr); statement;
         statement = sqlite3_next_stmt(handle(), statement)) {
        if (std::string_view(sqlite3_sql(statement)).starts_with(kCursorMark))
            sqlite3_reset(statement);
    }
}

void Connection::checkInvariants() const
{
#ifndef NDEBUG
    assert(m_inBatch == (m_batchNumber % 2 == 1));
    assert(!m_atomic || m_inBatch);
    assert(m_openSets >= 0);
    if (!m_inBatch) {
        for (sqlite3_stmt *statement = sqlite3_next_stmt(handle(), nullptr); statement;
             statement = sqlite3_next_stmt(handle(), statement))
            assert(!std::string_view(sqlite3_sql(statement)).starts_with(kCursorMark)
                || !sqlite3_stmt_busy(statement));
    }
#endif
}

void Connection::lockForWrite(bool appending)
{
    if (!appending && !m_largeCache) {
        // A batch's changed pages stay in memory until its commit: with SQLite's default cache
        // of 2 MiB, a walk changes more pages than that within the batch time, and each page
        // pushed out of the cache first costs a sync of the journal. A file only read, or only
        // appended to, keeps the default: a walk reads each page once, and appended records
        // fill new pages, which the journal does not hold; a larger cache would only hold
        // what the walk has passed. Set once the schema is read (the pragma reads it). Without
        // it the walk is slower, not wrong: a failure is not the file's.
        (void)sqlite3_exec(handle(), "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
        m_largeCache = true;
    }
    if (m_inBatch)
        return;
    execute("BEGIN IMMEDIATE");
    ++m_batchNumber;
    m_inBatch = true;
    m_changesAtBatchStart = totalChanges();
    m_batchStart = std::chrono::steady_clock::now();
    if (m_group)
        m_group->batchBegan(m_batchStart);
    checkInvariants();
}

void Connection::beginWrite(bool appending)
{
    lockForWrite(appending);
    if (m_beforeFirstWrite) {
        auto hook = std::move(m_beforeFirstWrite);
        m_beforeFirstWrite = nullptr;
        try {
            hook();
        } catch (workstation::Error &error) {
            // No write without its backup: a later step would write where none was made.
            rollback();
            error.ofTheWholeFile();
            throw;
        } catch (...) {
            rollback();
            throw;
        }
    }
}

void Connection::recordBoundary()
{
    if (m_group)
        m_group->boundary();
    else if (batchDue(std::chrono::steady_clock::now()))
        commit();
}

void Connection::setClosed()
{
    assert(m_openSets > 0);
    checkInvariants();
    if (--m_openSets != 0)
        return;
    commit();
    if (!m_inBatch) {
        detachSources();
        sqlite3_db_release_memory(handle());
    }
}

void Connection::commit()
{
    if (!m_inBatch || m_atomic)
        return;
    resetCursors();
    ++m_batchNumber;
    m_inBatch = false;
    checkInvariants();
    if (sqlite3_get_autocommit(handle())) { // the engine already ended it (an I/O error)
        settleCounts(false);
        return;
    }
    if (sqlite3_exec(handle(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        if (totalChanges() != m_changesAtBatchStart)
            m_changedFile = true;
        settleCounts(true);
        return;
    }
    // Tried again, the commit would wait for the lock a second time: the batch is abandoned.
    try {
        fail(sqlite3_extended_errcode(handle()));
    } catch (const workstation::Error &error) {
        m_lostBatch = error;
        abandonTransaction();
        settleCounts(false);
        throw;
    } catch (...) {
        abandonTransaction();
        settleCounts(false);
        throw;
    }
}

void Connection::rollback()
{
    if (!m_inBatch)
        return;
    resetCursors();
    ++m_batchNumber;
    m_inBatch = false;
    m_atomic = false;
    checkInvariants();
    if (!sqlite3_get_autocommit(handle()))
        abandonTransaction();
    settleCounts(false);
}

void Connection::settleCounts(bool keep)
{
    for (auto &[table, counts] : m_counts) {
        TableCounts &batch = counts.batch;
        if (keep) {
            counts.report->changed += batch.changed;
            counts.report->appended += batch.appended;
            counts.report->deleted += batch.deleted;
            for (std::size_t i = 0; i < batch.fieldChanges.size(); ++i)
                counts.report->fieldChanges[i] += batch.fieldChanges[i];
        }
        batch.changed = batch.appended = batch.deleted = 0;
        std::fill(batch.fieldChanges.begin(), batch.fieldChanges.end(), 0);
    }
}

void Connection::setReport(CommandReport *report)
{
    m_report = report;
    for (auto &[table, counts] : m_counts) {
        std::vector<std::string> names;
        for (const ColumnInfo &column : table->columns)
            names.push_back(column.name);
        counts.report = report ? &report->table(reportFileName(), table->name, names) : nullptr;
    }
}

Connection::Counts Connection::counts(const TableInfo &table)
{
    if (!m_report)
        return {};
    auto found = m_counts.find(&table);
    if (found == m_counts.end()) {
        std::vector<std::string> names;
        for (const ColumnInfo &column : table.columns)
            names.push_back(column.name);
        TableCountsPair pair;
        pair.report = &m_report->table(reportFileName(), table.name, names);
        pair.batch.fieldChanges.assign(names.size(), 0);
        found = m_counts.emplace(&table, std::move(pair)).first;
    }
    return {found->second.report, &found->second.batch};
}

void Connection::beginAtomic()
{
    commit();
    beginWrite();
    m_atomic = true;
    checkInvariants();
}

void Connection::endAtomic(bool keep)
{
    if (!keep) {
        rollback();
        return;
    }
    assert(m_atomic); // only a failure, which throws, ends the scope early
    m_atomic = false;
    commit();
}

} // namespace purgeval::engine
