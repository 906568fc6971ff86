#include "engine/Database.h"

#include "engine/SqlText.h"
#include "workstation/Characters.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <thread>

namespace purgeval::data {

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
        number = regional::readNumber(text ? text : "");
        break;
    }
    default:
        break;
    }
    if (auto rounded = number ? regional::roundToLong(*number) : std::nullopt)
        sqlite3_result_int64(context, *rounded);
    else
        sqlite3_result_null(context);
}

std::string_view firstWord(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))
        && text[end] != '(' && text[end] != '*')
        ++end;
    return text.substr(start, end - start);
}

// Whether the statement folds records together (a GROUP BY, an aggregate function), as SQLite's
// own program for it shows: aggregate steps, or the comparison of each record's group key with
// the previous one. Only the program is listed; nothing is run. A statement that cannot be
// listed is taken as folding.
bool foldsRecords(sqlite3 *db, const std::string &sql)
{
    std::string explain = "EXPLAIN " + sql;
    sqlite3_stmt *program = nullptr;
    if (sqlite3_prepare_v2(db, explain.c_str(), int(explain.size()), &program, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(program);
        return true;
    }
    bool folds = false;
    int rc = SQLITE_DONE;
    while (!folds && (rc = sqlite3_step(program)) == SQLITE_ROW) {
        std::string_view opcode(reinterpret_cast<const char *>(sqlite3_column_text(program, 1)));
        folds = opcode.starts_with("Agg") || opcode == "Compare";
    }
    if (!folds && rc != SQLITE_DONE)
        folds = true;
    sqlite3_finalize(program);
    return folds;
}

} // namespace

// kStopFunction(row, watch, conditions...): true, or when watch and the user asked to stop, an
// error that ends the statement, which keeps the row where it stopped. Counts each condition
// that holds, and the rows where one does.
void Database::stopFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
{
    auto *database = static_cast<Database *>(sqlite3_user_data(context));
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

std::optional<std::size_t> TableInfo::find(std::string_view field) const
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == field)
            return i;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (equalsAsciiNoCase(columns[i].name, field))
            return i;
    return std::nullopt;
}

// The wait for a lock held by another program: short sleeps at first (most locks are held for
// a commit's few milliseconds), then steps of 100 ms, each after a look at whether the user
// asked to stop. attempts is 0 at the first call of each wait.
int Database::busyHandler(void *self, int attempts)
{
    using namespace std::chrono;
    auto *database = static_cast<Database *>(self);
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

Database::Database(std::string windowsPath, const std::filesystem::path &file, Monitor *monitor)
    : m_windowsPath(std::move(windowsPath)), m_file(file), m_monitor(monitor)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw Error("Fichier introuvable").inFile(m_windowsPath).ofTheWholeFile();
    int rc = sqlite3_open_v2(file.string().c_str(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Error("Impossible d'ouvrir la base de données")
            .inFile(m_windowsPath)
            .ofTheWholeFile();
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, busyHandler, this);
    sqlite3_create_function(m_db, "CLng", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        clngFunction, nullptr, nullptr);
    sqlite3_create_function(m_db, kStopFunction.data(), -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
        stopFunction, nullptr, nullptr);
    sqlite3_create_function(m_db, kAppendedFunction.data(), -1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
        nullptr, appendedFunction, nullptr, nullptr);
    // Reading the schema tells a SQLite file from anything else (an Access file, garbage).
    sqlite3_stmt *probe = nullptr;
    rc = sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_schema", -1, &probe, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(probe);
    sqlite3_finalize(probe);
    if (rc == SQLITE_ROW) {
        rc = sqlite3_prepare_v2(m_db, "PRAGMA encoding", -1, &probe, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(probe) == SQLITE_ROW)
            m_utf8 = std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(probe, 0)))
                == "UTF-8";
        sqlite3_finalize(probe);
        rc = SQLITE_ROW;
    }
    if (rc != SQLITE_ROW) {
        int code = sqlite3_extended_errcode(m_db);
        sqlite3_close(m_db);
        m_db = nullptr;
        if ((code & 0xFF) == SQLITE_BUSY && m_monitor)
            m_monitor->checkCancel();
        if ((code & 0xFF) == SQLITE_NOTADB)
            throw Error("Ce fichier n'est pas une base de données Purgeval (SQLite)")
                .inFile(m_windowsPath)
                .ofTheWholeFile();
        if ((code & 0xFF) == SQLITE_BUSY)
            throw Error("Base de données verrouillée par un autre programme")
                .inFile(m_windowsPath)
                .ofTheWholeFile();
        throw Error("La base de données est illisible").inFile(m_windowsPath).ofTheWholeFile();
    }
}

Database::~Database()
{
    *m_self = nullptr;
    if (m_group)
        m_group->remove(*this);
    if (m_db) {
        if (m_inBatch)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
}

void Database::fail(int code, const std::string &table, const std::string &field, long long row)
{
    // A wait for a lock ended by the user's stop is the stop, not a lock error.
    if (((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED) && m_monitor)
        m_monitor->checkCancel();
    std::string message = sqlite3_errmsg(m_db);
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
        text = "Ce fichier n'est pas une base de données Purgeval (SQLite)";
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
    Error error(text);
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

void Database::execute(const char *sql)
{
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(sqlite3_extended_errcode(m_db));
}

sqlite3_stmt *Database::prepare(const std::string &sql, const std::string &table)
{
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(sqlite3_extended_errcode(m_db), table);
    }
    return statement;
}

const TableInfo &Database::tableInfo(const std::string &table)
{
    if (auto found = m_tables.find(table); found != m_tables.end())
        return found->second;
    TableInfo info;
    sqlite3_stmt *statement = prepare("SELECT name, type, pk, "
                                      "(SELECT count(*) FROM pragma_index_list(?1)) "
                                      "FROM pragma_table_info(?1)");
    sqlite3_bind_text(statement, 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
    int rc;
    info.plain = true;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        auto text = [statement](int i) {
            const unsigned char *t = sqlite3_column_text(statement, i);
            return std::string(t ? reinterpret_cast<const char *>(t) : "");
        };
        info.columns.push_back({text(0), columnKindOf(text(1))});
        if (sqlite3_column_int(statement, 2) != 0 || sqlite3_column_int(statement, 3) != 0)
            info.plain = false;
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        fail(rc, table);
    if (info.columns.empty())
        throw Error("Table ou requête source introuvable").inFile(m_windowsPath).inTable(table);
    // The schema's own spelling of the name, for the statements built on it.
    statement = prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ? "
                        "COLLATE NOCASE");
    sqlite3_bind_text(statement, 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
    info.name = table;
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        info.name = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc, table);
    return m_tables.emplace(table, std::move(info)).first->second;
}

RecordSet Database::openRecordset(const std::string &source, std::optional<Value> parameter)
{
    auto bindParameter = [this, &parameter](sqlite3_stmt *statement) {
        if (!parameter)
            return;
        const Value &value = *parameter;
        int rc = SQLITE_OK;
        switch (value.kind()) {
        case Value::Kind::Empty:
        case Value::Kind::Null:
            rc = sqlite3_bind_null(statement, 1);
            break;
        case Value::Kind::Text:
            rc = sqlite3_bind_text(
                statement, 1, value.text().c_str(), int(value.text().size()), SQLITE_TRANSIENT);
            break;
        case Value::Kind::Integer:
            rc = sqlite3_bind_int64(statement, 1, value.integer());
            break;
        case Value::Kind::Double:
            rc = sqlite3_bind_double(statement, 1, value.real());
            break;
        case Value::Kind::Boolean:
            rc = sqlite3_bind_int(statement, 1, value.boolean() ? -1 : 0);
            break;
        }
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            fail(rc);
        }
    };

    std::string_view word = firstWord(source);
    if (!equalsAsciiNoCase(word, "select")) {
        const TableInfo &table = tableInfo(source);
        // The engine's order of a table is that of its row ids: the order in which the records
        // were appended, and the one in which the walk reads the file.
        sqlite3_stmt *keys = prepare(
            "SELECT _rowid_ FROM " + quoteIdentifier(table.name) + " ORDER BY _rowid_", table.name);
        std::vector<std::int64_t> keyset;
        int rc;
        while ((rc = sqlite3_step(keys)) == SQLITE_ROW)
            keyset.push_back(sqlite3_column_int64(keys, 0));
        sqlite3_finalize(keys);
        if (rc != SQLITE_DONE)
            fail(rc, table.name);
        return RecordSet(*this, &table, nullptr, std::move(keyset));
    }

    sqlite3_stmt *statement = prepare(source);
    bindParameter(statement);
    // A select whose every column comes from one table is writable: its keyset is the same
    // query with the row id in front.
    std::string_view rest = std::string_view(source).substr(source.find(word) + word.size());
    std::string table;
    int count = sqlite3_column_count(statement);
    bool oneTable = count > 0 && !equalsAsciiNoCase(firstWord(rest), "distinct");
    for (int i = 0; i < count && oneTable; ++i) {
        const char *name = sqlite3_column_table_name(statement, i);
        if (!name || (!table.empty() && table != name))
            oneTable = false;
        else
            table = name;
    }
    // Folded records are not records of the table, even when each column is one of its own.
    if (oneTable && foldsRecords(m_db, source))
        oneTable = false;
    if (oneTable) {
        sqlite3_stmt *keys = nullptr;
        std::string keyed = "SELECT _rowid_ AS \"purgeval key\", " + std::string(rest);
        if (sqlite3_prepare_v2(m_db, keyed.c_str(), int(keyed.size()), &keys, nullptr) == SQLITE_OK
            && sqlite3_column_table_name(keys, 0) != nullptr) {
            sqlite3_finalize(statement);
            const TableInfo &info = tableInfo(table);
            // Only the row id is read: the select's own columns would each be taken out of
            // every row for nothing.
            std::string idsOnly = "SELECT \"purgeval key\" FROM (" + keyed + ")";
            sqlite3_stmt *ids = nullptr;
            if (sqlite3_prepare_v2(m_db, idsOnly.c_str(), int(idsOnly.size()), &ids, nullptr)
                == SQLITE_OK) {
                sqlite3_finalize(keys);
                keys = ids;
            } else {
                sqlite3_finalize(ids);
            }
            bindParameter(keys);
            std::vector<std::int64_t> keyset;
            int rc;
            while ((rc = sqlite3_step(keys)) == SQLITE_ROW)
                keyset.push_back(sqlite3_column_int64(keys, 0));
            sqlite3_finalize(keys);
            if (rc != SQLITE_DONE)
                fail(rc, info.name);
            return RecordSet(*this, &info, nullptr, std::move(keyset));
        }
        sqlite3_finalize(keys);
    }
    return RecordSet(*this, nullptr, statement, {});
}

std::int64_t Database::totalChanges() const
{
    return sqlite3_total_changes64(m_db);
}

void Database::resetCursors()
{
    for (sqlite3_stmt *statement = sqlite3_next_stmt(m_db, nullptr); statement;
         statement = sqlite3_next_stmt(m_db, statement)) {
        if (std::string_view(sqlite3_sql(statement)).starts_with(kCursorMark))
            sqlite3_reset(statement);
    }
}

void Database::lockForWrite(bool appending)
{
    if (!appending && !m_largeCache) {
        // A batch's changed pages stay in memory until its commit: with SQLite's default cache
        // of 2 MiB, a walk changes more pages than that within the batch time, and each page
        // pushed out of the cache first costs a sync of the journal. A file only read, or only
        // appended to, keeps the default: a walk reads each page once, and appended records
        // fill new pages, which the journal does not hold; a larger cache would only hold
        // what the walk has passed. Set once the schema is read (the pragma reads it).
        sqlite3_exec(m_db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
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
}

void Database::beginWrite(bool appending)
{
    lockForWrite(appending);
    if (m_beforeFirstWrite) {
        auto hook = std::move(m_beforeFirstWrite);
        m_beforeFirstWrite = nullptr;
        try {
            hook(*this);
        } catch (Error &error) {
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

void Database::recordBoundary()
{
    if (m_group)
        m_group->boundary();
    else if (batchDue(std::chrono::steady_clock::now()))
        commit();
}

void Database::setClosed()
{
    if (--m_openSets != 0)
        return;
    commit();
    if (!m_inBatch) {
        detachSources();
        sqlite3_db_release_memory(m_db);
    }
}

void Database::commit()
{
    if (!m_inBatch || m_atomic)
        return;
    resetCursors();
    ++m_batchNumber;
    m_inBatch = false;
    if (sqlite3_get_autocommit(m_db)) { // the engine already ended it (an I/O error)
        settleCounts(false);
        return;
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        if (totalChanges() != m_changesAtBatchStart)
            m_changedFile = true;
        settleCounts(true);
        return;
    }
    // Tried again, the commit would wait for the lock a second time: the batch is abandoned.
    try {
        fail(sqlite3_extended_errcode(m_db));
    } catch (const Error &error) {
        m_lostBatch = error;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        settleCounts(false);
        throw;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        settleCounts(false);
        throw;
    }
}

void Database::rollback()
{
    if (!m_inBatch)
        return;
    resetCursors();
    ++m_batchNumber;
    m_inBatch = false;
    m_atomic = false;
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    settleCounts(false);
}

void Database::settleCounts(bool keep)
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

void BatchGroup::add(Database &database)
{
    m_members.push_back(&database);
    database.setBatchGroup(this);
    if (database.inBatch() && !database.inAtomic())
        batchBegan(database.batchStart());
}

void BatchGroup::remove(Database &database)
{
    std::erase(m_members, &database);
    database.setBatchGroup(nullptr);
}

void BatchGroup::batchBegan(std::chrono::steady_clock::time_point start)
{
    m_oldest = std::min(m_oldest, start);
}

void BatchGroup::boundary()
{
    auto now = std::chrono::steady_clock::now();
    if (now - m_oldest < Database::kBatchTime)
        return;
    // A commit that fails throws, naming its file; the batches not looked at yet are then
    // committed at the next boundary, or when the command ends.
    m_oldest = std::chrono::steady_clock::time_point::max();
    for (Database *database : m_members) {
        if (database->batchDue(now)) {
            try {
                database->commit();
            } catch (...) {
                m_oldest = now - Database::kBatchTime;
                throw;
            }
        }
        if (database->inBatch() && !database->inAtomic())
            m_oldest = std::min(m_oldest, database->batchStart());
    }
}

void Database::setReport(CommandReport *report)
{
    m_report = report;
    for (auto &[table, counts] : m_counts) {
        std::vector<std::string> names;
        for (const ColumnInfo &column : table->columns)
            names.push_back(column.name);
        counts.report = report ? &report->table(reportFileName(), table->name, names) : nullptr;
    }
}

Database::Counts Database::counts(const TableInfo &table)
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

void Database::beginAtomic()
{
    commit();
    beginWrite();
    m_atomic = true;
}

void Database::endAtomic(bool keep)
{
    if (!keep) {
        rollback();
        return;
    }
    m_atomic = false;
    commit();
}

} // namespace purgeval::data
