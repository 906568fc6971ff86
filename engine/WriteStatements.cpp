/*
 * Builds, caches and binds the statements that change one table's records, and hands each back for
 * the caller to step. A statement is prepared at its first use, then only bound again, so the
 * caller must have reset it after its last run: SQLite refuses to bind a statement still in
 * progress. Parameters follow column order, with the row id last in updates, and the binding loops
 * rely on that same order.
 */
#include "WriteStatements.h"

#include "Connection.h"
#include "engine/SqlText.h"

#include <sqlite3.h>

#include <cassert>
#include <string>

namespace purgeval::engine {

// Both arguments are kept by reference and must outlive this object.
WriteStatements::WriteStatements(Connection &connection, const TableInfo &table)
    : m_connection(connection), m_table(table)
{
}

void WriteStatements::bind(Statement &statement, int parameter, const std::vector<Value> &values,
    std::size_t column, long long row)
{
    m_connection.check(statement.bindValue(parameter, values[column]), m_table.name,
        m_table.columns[column].name, row);
}

void WriteStatements::bindNumber(
    Statement &statement, int parameter, std::int64_t number, long long row)
{
    // The field name is left empty because a key or a mask belongs to no column.
    m_connection.check(statement.bindInteger(parameter, number), m_table.name, {}, row);
}

// Tries the three forms in turn: whole record, exact fields, masks. The reference returned for an
// exact form points into m_updates, whose growth on a later call may move it, so run the statement
// before asking for another.
Statement &WriteStatements::update(std::int64_t key, long long row,
    const std::vector<bool> &written, const std::vector<Value> &values,
    const std::vector<Value> &current, bool wholeRead)
{
    const std::size_t count = m_table.columns.size();
    assert(written.size() == count && values.size() == count && current.size() == count);
    const std::string table = quoteIdentifier(m_table.name);
    if (wholeRead && m_table.plain) {
        if (!m_wholeUpdate) {
            std::string sql = "UPDATE " + table + " SET ";
            for (std::size_t i = 0; i < count; ++i)
                sql += (i ? ", " : "") + quoteIdentifier(m_table.columns[i].name) + " = ?";
            m_wholeUpdate = m_connection.prepare(sql + " WHERE _rowid_ = ?", m_table.name);
        }
        // Fields not written get their current value back, since this statement sets every column.
        // With 3 columns, ?1 to ?3 are the values and ?4 the row id.
        for (std::size_t i = 0; i < count; ++i)
            bind(m_wholeUpdate, int(i) + 1, written[i] ? values : current, i, row);
        bindNumber(m_wholeUpdate, int(count) + 1, key, row);
        return m_wholeUpdate;
    }
    Statement *statement = find(m_updates, written);
    // The first four sets of fields keep their statement for good, as nothing is evicted here; a
    // fifth set falls through to the mask statement.
    if (!statement && m_updates.size() < kExactUpdates)
        statement = &add(m_updates, false, written);
    if (statement) {
        int parameter = 1;
        // Parameters count only the written fields, in the order add() listed them: with fields 0
        // and 2 written, they take ?1 and ?2, and the row id ?3.
        for (std::size_t i = 0; i < count; ++i)
            if (written[i])
                bind(*statement, parameter++, values, i, row);
        bindNumber(*statement, parameter, key, row);
        return *statement;
    }
    // f = CASE WHEN ?mask & bit THEN ?value ELSE f END for every field: the masks come first,
    // then a value per field, then the row id. A value parameter of a field not written is left
    // as it was: the mask keeps the statement from reading it.
    const std::size_t masks = (count + kMaskBits - 1) / kMaskBits;
    if (!m_anyUpdate) {
        std::string sql = "UPDATE " + table + " SET ";
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = quoteIdentifier(m_table.columns[i].name);
            // With 70 columns there are 2 masks. Column 65 is then bit 3 of the second one, giving
            // CASE WHEN ?2 & 8 THEN ?68 ELSE f END, and the row id is ?73.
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
                bind(m_anyUpdate, int(masks + 1 + i), values, i, row);
            }
        // Bound even when 0: bindings outlast a run, and a mask left from an earlier record would
        // write that record's fields into this one.
        bindNumber(m_anyUpdate, int(m) + 1, mask, row);
    }
    bindNumber(m_anyUpdate, int(masks + count) + 1, key, row);
    return m_anyUpdate;
}

Statement &WriteStatements::insert(
    const std::vector<bool> &written, const std::vector<Value> &values)
{
    assert(written.size() == m_table.columns.size() && values.size() == written.size());
    Statement *statement = find(m_inserts, written);
    if (!statement) {
        // Drops the set added first, even if it was used recently, since find() does not reorder.
        // This happens before add(), so the new statement is not moved by the erase.
        if (m_inserts.size() >= kInserts)
            m_inserts.erase(m_inserts.begin());
        statement = &add(m_inserts, true, written);
    }
    int parameter = 1;
    for (std::size_t i = 0; i < written.size(); ++i)
        if (written[i])
            bind(*statement, parameter++, values, i, 0);
    // Row 0 in these binds means that the new record has no place in the walk.
    return *statement;
}

Statement &WriteStatements::remove(std::int64_t key, long long row)
{
    if (!m_remove)
        m_remove = m_connection.prepare(
            "DELETE FROM " + quoteIdentifier(m_table.name) + " WHERE _rowid_ = ?", m_table.name);
    bindNumber(m_remove, 1, key, row);
    return m_remove;
}

// Matches the whole set of flags, not a subset, because the number and order of parameters depend
// on it.
Statement *WriteStatements::find(Cache &cache, const std::vector<bool> &written)
{
    for (auto &[fields, statement] : cache)
        if (fields == written)
            return &statement;
    return nullptr;
}

Statement &WriteStatements::add(Cache &cache, bool insert, const std::vector<bool> &written)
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
        // A record with no field written needs DEFAULT VALUES, as SQLite's grammar takes no empty
        // column list. With a and c written, the text ends in ("a", "c") VALUES (?, ?).
        sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                            : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    }
    Statement statement = m_connection.prepare(sql, m_table.name);
    // Added only once prepare has returned, so a throw there leaves the cache as it was.
    return cache.emplace_back(written, std::move(statement)).second;
}

} // namespace purgeval::engine
