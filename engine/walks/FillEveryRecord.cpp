#include "engine/walks/FillEveryRecord.h"

#include "ChunkedWrite.h"
#include "Connection.h"
#include "engine/SqlText.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

namespace purgeval::engine::walks {

namespace {

constexpr char kCountedFunction[] = "purgeval_counted";

// kCountedFunction(value, i): value, counted in the stop check's counts at i (see Connection).
void countedFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
{
    auto *connection = static_cast<Connection *>(sqlite3_user_data(context));
    const sqlite3_int64 i = count == 2 ? sqlite3_value_int64(arguments[1]) : -1;
    std::vector<std::int64_t> &counts = connection->stopCheckCounts();
    if (i < 0 || std::uint64_t(i) >= counts.size()) {
        sqlite3_result_error(context, "purgeval_counted: value and counted place expected", -1);
        return;
    }
    ++counts[std::size_t(i)];
    sqlite3_result_value(context, arguments[0]);
}

// Whether the walk gives the field its rule's value: it holds Null, or, for a rule that says
// so, the empty text, a blob being read as its text (the statement's test says the same).
bool applies(const FillRule &rule, const Value &value)
{
    if (value.isNull())
        return true;
    return rule.emptyTextToo && value.isText() && value.text().empty();
}

class Fill final : public WriteOfSet<CountedUpdate>
{
public:
    Fill(RecordSet &rows, std::vector<FillRule> rules) : WriteOfSet(rows), m_rules(std::move(rules))
    {
        m_statements.watchParameter = 3;
        // A fill writes only the rows where a rule applies, each counted where it does.
        m_statements.changedAreWritten = true;
    }

    void step() override
    {
        RecordSet &rows = m_rows;
        rows.edit();
        for (const FillRule &rule : m_rules)
            if (applies(rule, rows.fieldAt(rule.column)))
                rows.setFieldAt(rule.column, rule.value);
        rows.update();
        rows.moveNext();
    }

private:
    bool prepare() override;

    std::vector<FillRule> m_rules;
};

} // namespace

// A fill is two statements over a range of row ids: a count of the rows in the range, and
// whether one has a value to replace, then one UPDATE writing the rows that have one,
//   f = CASE WHEN f IS NULL THEN kCountedFunction(?value, i) ELSE f END
// for each rule i, which counts the values replaced as it writes them (the rows written are
// those changed). The range holds exactly the set's records when its count of rows is theirs:
// rows are only ever added past the largest row id, unless a program sets one itself. Nothing
// is written (no batch begun, no backup taken) when no record has a value to replace, as in a
// walk that sets nothing.
bool Fill::prepare()
{
    const TableInfo &info = *m_rows.table();
    Connection &connection = m_rows.connection();
    CountedUpdate &statements = m_statements;
    std::string set, any;
    std::vector<bool> seen(info.columns.size(), false);
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const FillRule &rule = m_rules[i];
        // A field named twice: the walk tests the second rule against what the first set.
        if (rule.column >= seen.size() || seen[rule.column])
            return false;
        seen[rule.column] = true;
        Value value;
        try {
            value = convertForColumn(rule.value, info.columns[rule.column].kind);
        } catch (const workstation::Error &) {
            return false; // raised by the walk, at the first record where the rule applies
        }
        if (value.isNull())
            return false;
        statements.values.push_back(std::move(value));
        statements.columns.push_back(rule.column);
        const std::string name = quoteIdentifier(info.columns[rule.column].name);
        // The walk reads a blob as text (applies): an empty one is the empty text too.
        const std::string applies = rule.emptyTextToo
            ? "(" + name + " IS NULL OR CAST(" + name + " AS BLOB) = x'')"
            : name + " IS NULL";
        set += (i ? ", " : "") + name + " = CASE WHEN " + applies + " THEN "
            + std::string(kCountedFunction) + "(?" + std::to_string(i + 4) + ", "
            + std::to_string(i) + ") ELSE " + name + " END";
        any += (i ? " OR " : "") + applies;
    }
    if (m_rules.empty())
        return false;
    if (connection.addFunction(kCountedFunction, 2, countedFunction) != SQLITE_OK)
        return false;
    const std::string table = quoteIdentifier(info.name);
    statements.count = connection.prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
            + " WHERE _rowid_ BETWEEN ?1 AND ?2 AND (" + any + "))" + firstThere(m_rows, table)
            + " FROM " + table + " WHERE _rowid_ BETWEEN ?1 AND ?2",
        info.name);
    statements.update = connection.prepare("UPDATE " + table + " SET " + set
            + " WHERE _rowid_ BETWEEN ?1 AND ?2 AND (" + any + ") AND "
            + std::string(Connection::kStopFunction) + "(_rowid_, ?3)",
        info.name);
    // A value that cannot be bound (longer than the connection takes) is left to the walk,
    // which stops at the first record where the rule applies.
    for (std::size_t i = 0; i < statements.values.size(); ++i)
        if (statements.update.bindValue(int(i) + 4, statements.values[i]) != SQLITE_OK)
            return false;
    return true;
}

BulkWrite bulkFill(RecordSet &rows, std::vector<FillRule> rules)
{
    return BulkWrite(std::make_unique<Fill>(rows, std::move(rules)));
}

void fillEveryRecord(RecordSet &rows, std::vector<FillRule> rules)
{
    bulkFill(rows, std::move(rules)).writeAll();
}

} // namespace purgeval::engine::walks
