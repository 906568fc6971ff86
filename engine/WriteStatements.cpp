#include "WriteStatements.h"

#include "Connection.h"
#include "StatementValues.h"
#include "engine/SqlText.h"

#include <sqlite3.h>

#include <string>

namespace purgeval::data {

WriteStatements::WriteStatements(Connection &connection, const TableInfo &table)
    : m_connection(connection), m_table(table)
{
}

WriteStatements::~WriteStatements()
{
    sqlite3_finalize(m_remove);
    sqlite3_finalize(m_anyUpdate);
    sqlite3_finalize(m_wholeUpdate);
    for (auto &[key, statement] : m_updates)
        sqlite3_finalize(statement);
    for (auto &[key, statement] : m_inserts)
        sqlite3_finalize(statement);
}

sqlite3_stmt *WriteStatements::update(std::int64_t key, const std::vector<bool> &written,
    const std::vector<Value> &values, const std::vector<Value> &current, bool wholeRead)
{
    const std::string table = quoteIdentifier(m_table.name);
    const std::size_t count = m_table.columns.size();
    if (wholeRead && m_table.plain) {
        if (!m_wholeUpdate) {
            std::string sql = "UPDATE " + table + " SET ";
            for (std::size_t i = 0; i < count; ++i)
                sql += (i ? ", " : "") + quoteIdentifier(m_table.columns[i].name) + " = ?";
            m_wholeUpdate = m_connection.prepare(sql + " WHERE _rowid_ = ?", m_table.name);
        }
        for (std::size_t i = 0; i < count; ++i)
            bindValue(m_wholeUpdate, int(i) + 1, written[i] ? values[i] : current[i]);
        sqlite3_bind_int64(m_wholeUpdate, int(count) + 1, key);
        return m_wholeUpdate;
    }
    sqlite3_stmt *statement = find(m_updates, written);
    if (!statement && m_updates.size() < kExactUpdates)
        statement = add(m_updates, false, written);
    if (statement) {
        int parameter = 1;
        for (std::size_t i = 0; i < count; ++i)
            if (written[i])
                bindValue(statement, parameter++, values[i]);
        sqlite3_bind_int64(statement, parameter, key);
        return statement;
    }
    // f = CASE WHEN ?mask & bit THEN ?value ELSE f END for every field: the masks come first,
    // then a value per field, then the row id. A value parameter of a field not written is left
    // as it was: the mask keeps the statement from reading it.
    const std::size_t masks = (count + kMaskBits - 1) / kMaskBits;
    if (!m_anyUpdate) {
        std::string sql = "UPDATE " + table + " SET ";
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = quoteIdentifier(m_table.columns[i].name);
            sql += (i ? ", " : "") + name + " = CASE WHEN ?" + std::to_string(1 + i / kMaskBits)
                + " & " + std::to_string(std::int64_t(1) << (i % kMaskBits)) + " THEN ?"
                + std::to_string(masks + 1 + i) + " ELSE " + name + " END";
        }
        sql += " WHERE _rowid_ = ?" + std::to_string(masks + count + 1);
        m_anyUpdate = m_connection.prepare(sql, m_table.name);
    }
    for (std::size_t m = 0; m < masks; ++m) {
        std::int64_t mask = 0;
        for (std::size_t i = m * kMaskBits; i < count && i < (m + 1) * kMaskBits; ++i)
            if (written[i]) {
                mask |= std::int64_t(1) << (i % kMaskBits);
                bindValue(m_anyUpdate, int(masks + 1 + i), values[i]);
            }
        sqlite3_bind_int64(m_anyUpdate, int(m) + 1, mask);
    }
    sqlite3_bind_int64(m_anyUpdate, int(masks + count) + 1, key);
    return m_anyUpdate;
}

sqlite3_stmt *WriteStatements::insert(
    const std::vector<bool> &written, const std::vector<Value> &values)
{
    sqlite3_stmt *statement = find(m_inserts, written);
    if (!statement) {
        if (m_inserts.size() >= kInserts) {
            sqlite3_finalize(m_inserts.front().second);
            m_inserts.erase(m_inserts.begin());
        }
        statement = add(m_inserts, true, written);
    }
    int parameter = 1;
    for (std::size_t i = 0; i < written.size(); ++i)
        if (written[i])
            bindValue(statement, parameter++, values[i]);
    return statement;
}

sqlite3_stmt *WriteStatements::remove(std::int64_t key)
{
    if (!m_remove)
        m_remove = m_connection.prepare(
            "DELETE FROM " + quoteIdentifier(m_table.name) + " WHERE _rowid_ = ?", m_table.name);
    sqlite3_bind_int64(m_remove, 1, key);
    return m_remove;
}

sqlite3_stmt *WriteStatements::find(const Cache &cache, const std::vector<bool> &written)
{
    for (const auto &[fields, statement] : cache)
        if (fields == written)
            return statement;
    return nullptr;
}

sqlite3_stmt *WriteStatements::add(Cache &cache, bool insert, const std::vector<bool> &written)
{
    const std::string table = quoteIdentifier(m_table.name);
    std::string sql;
    if (!insert) {
        sql = "UPDATE " + table + " SET ";
        bool first = true;
        for (std::size_t i = 0; i < written.size(); ++i)
            if (written[i]) {
                sql += (first ? "" : ", ") + quoteIdentifier(m_table.columns[i].name) + " = ?";
                first = false;
            }
        sql += " WHERE _rowid_ = ?";
    } else {
        std::string names, marks;
        for (std::size_t i = 0; i < written.size(); ++i)
            if (written[i]) {
                names += (names.empty() ? "" : ", ") + quoteIdentifier(m_table.columns[i].name);
                marks += marks.empty() ? "?" : ", ?";
            }
        sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                            : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    }
    sqlite3_stmt *statement = m_connection.prepare(sql, m_table.name);
    cache.emplace_back(written, statement);
    return statement;
}

} // namespace purgeval::data
