#include "engine/Database.h"

#include "Connection.h"
#include "engine/SqlText.h"
#include "workstation/Characters.h"

#include <sqlite3.h>

#include <cctype>
#include <string_view>

namespace purgeval::data {

namespace {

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

Database::Database(std::string windowsPath, const std::filesystem::path &file, Monitor *monitor)
    : m_connection(std::make_unique<Connection>(std::move(windowsPath), file, monitor))
{
}

Database::~Database() = default;

const std::string &Database::windowsPath() const
{
    return m_connection->windowsPath();
}

const std::filesystem::path &Database::file() const
{
    return m_connection->file();
}

void Database::setMonitor(Monitor *monitor)
{
    m_connection->setMonitor(monitor);
}

Monitor *Database::monitor() const
{
    return m_connection->monitor();
}

void Database::setBeforeFirstWrite(std::function<void(Database &)> hook)
{
    if (!hook) {
        m_connection->setBeforeFirstWrite(nullptr);
        return;
    }
    m_connection->setBeforeFirstWrite([this, hook = std::move(hook)] { hook(*this); });
}

void Database::setReport(CommandReport *report)
{
    m_connection->setReport(report);
}

const std::optional<Error> &Database::lostBatch() const
{
    return m_connection->lostBatch();
}

void Database::commit()
{
    m_connection->commit();
}

void Database::rollback()
{
    m_connection->rollback();
}

bool Database::changedFile() const
{
    return m_connection->changedFile();
}

void Database::beginAtomic()
{
    m_connection->beginAtomic();
}

void Database::endAtomic(bool keep)
{
    m_connection->endAtomic(keep);
}

Database::LockHold Database::holdWriteLock()
{
    m_connection->lockForWrite();
    LockHold hold;
    hold.m_batch = m_connection->batchNumber();
    return hold;
}

bool Database::stillHeld(LockHold hold) const
{
    return m_connection->inBatch() && m_connection->batchNumber() == hold.m_batch;
}

RecordSet Database::openRecordset(const std::string &source, std::optional<Value> parameter)
{
    Connection &connection = *m_connection;
    auto bindParameter = [&connection, &parameter](sqlite3_stmt *statement) {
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
            connection.fail(rc);
        }
    };

    std::string_view word = firstWord(source);
    if (!equalsAsciiNoCase(word, "select")) {
        const TableInfo &table = connection.tableInfo(source);
        // The engine's order of a table is that of its row ids: the order in which the records
        // were appended, and the one in which the walk reads the file.
        sqlite3_stmt *keys = connection.prepare(
            "SELECT _rowid_ FROM " + quoteIdentifier(table.name) + " ORDER BY _rowid_", table.name);
        std::vector<std::int64_t> keyset;
        int rc;
        while ((rc = sqlite3_step(keys)) == SQLITE_ROW)
            keyset.push_back(sqlite3_column_int64(keys, 0));
        sqlite3_finalize(keys);
        if (rc != SQLITE_DONE)
            connection.fail(rc, table.name);
        return RecordSet(connection, &table, nullptr, std::move(keyset));
    }

    sqlite3_stmt *statement = connection.prepare(source);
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
    if (oneTable && foldsRecords(connection.handle(), source))
        oneTable = false;
    if (oneTable) {
        sqlite3_stmt *keys = nullptr;
        std::string keyed = "SELECT _rowid_ AS \"purgeval key\", " + std::string(rest);
        if (sqlite3_prepare_v2(
                connection.handle(), keyed.c_str(), int(keyed.size()), &keys, nullptr)
                == SQLITE_OK
            && sqlite3_column_table_name(keys, 0) != nullptr) {
            sqlite3_finalize(statement);
            const TableInfo &info = connection.tableInfo(table);
            // Only the row id is read: the select's own columns would each be taken out of
            // every row for nothing.
            std::string idsOnly = "SELECT \"purgeval key\" FROM (" + keyed + ")";
            sqlite3_stmt *ids = nullptr;
            if (sqlite3_prepare_v2(
                    connection.handle(), idsOnly.c_str(), int(idsOnly.size()), &ids, nullptr)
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
                connection.fail(rc, info.name);
            return RecordSet(connection, &info, nullptr, std::move(keyset));
        }
        sqlite3_finalize(keys);
    }
    return RecordSet(connection, nullptr, statement, {});
}

} // namespace purgeval::data
