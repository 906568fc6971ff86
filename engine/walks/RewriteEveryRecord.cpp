#include "engine/walks/RewriteEveryRecord.h"

#include "ChunkedWrite.h"
#include "Connection.h"
#include "StatementValues.h"
#include "engine/RunReport.h"
#include "engine/SqlText.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace purgeval::engine::walks {

namespace {

// "purgeval_rewrite(rewrite, field, row, values...)": whether a record rewritten is to be
// written, or the value one of its fields is written with.
constexpr char kRewriteFunction[] = "purgeval_rewrite";

// The type under which a rewrite's description is bound to kRewriteFunction.
// Aligned: SQLite compares it with strcmp at every call of the function, and strcmp takes a
// slower path for a string that lies where its first 32 bytes may cross a page (where the
// program's layout happens to put it).
alignas(32) constexpr char kRewriteType[] = "purgeval_rewrite";

// The fields of a rewrite as its statements compute them: each field's kind and rewrite, and,
// for the record each field was last computed for, the value read and the value written
// (nothing: the field is kept); the changes the walk would count, while counting.
struct Rewriting
{
    struct Field
    {
        std::size_t column = 0;
        ColumnKind kind = ColumnKind::AsStored;
        const std::function<std::optional<Value>(const Value &)> *rewrite = nullptr;
        std::optional<std::int64_t> row;
        Value read;
        bool exact = true; // writing read back would store what is stored
        std::optional<Value> written;
        std::int64_t changes = 0;
    };
    std::vector<Field> fields;
    bool utf8 = true;
    bool counting = false;
    std::int64_t changed = 0; // records

    // Before each statement: no record computed yet, nothing counted.
    void start(bool count)
    {
        counting = count;
        changed = 0;
        for (Field &field : fields) {
            field.row.reset();
            field.changes = 0;
        }
    }

    // The field's values for the record of row, from its stored value; throws what the walk
    // would raise.
    void compute(Field &field, std::int64_t row, sqlite3_value *stored) const
    {
        field.exact = true;
        readValue(stored, field.kind, utf8, field.exact, field.read);
        std::optional<Value> value = (*field.rewrite)(field.read);
        if (value)
            field.written = convertForColumn(*value, field.kind);
        else
            field.written.reset();
        field.row = row;
    }
};

// kRewriteFunction(rewrite, -1, row, v1, ..., vn): whether the record of row is to be written,
// a field's value, converted as setField converts it, not being the one stored; counts the
// changes as the walk counts them, while the rewrite counts. kRewriteFunction(rewrite, i, row,
// vi): the value field i is written with, as computed for the record (the one stored where the
// field is kept). What the walk would refuse (rewrite throws, the column refuses the value)
// fails the statement, which leaves the records to the walk.
void rewriteFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
{
    auto *rewriting = count >= 4
        ? static_cast<Rewriting *>(sqlite3_value_pointer(arguments[0], kRewriteType))
        : nullptr;
    const std::int64_t field = count >= 4 ? sqlite3_value_int64(arguments[1]) : 0;
    const std::size_t values = count >= 4 ? std::size_t(count - 3) : 0;
    if (!rewriting
        || (field < 0 ? values != rewriting->fields.size()
                      : values != 1 || std::size_t(field) >= rewriting->fields.size())) {
        sqlite3_result_error(context, "purgeval_rewrite: rewrite, field, row, values expected", -1);
        return;
    }
    const std::int64_t row = sqlite3_value_int64(arguments[2]);
    try {
        if (field >= 0) {
            Rewriting::Field &one = rewriting->fields[std::size_t(field)];
            if (one.row != row)
                rewriting->compute(one, row, arguments[3]);
            if (one.written)
                resultValue(context, *one.written);
            else
                sqlite3_result_value(context, arguments[3]);
            return;
        }
        bool write = false, changed = false;
        for (std::size_t i = 0; i < rewriting->fields.size(); ++i) {
            Rewriting::Field &one = rewriting->fields[i];
            rewriting->compute(one, row, arguments[i + 3]);
            if (!one.written)
                continue;
            // A value read otherwise than as stored (a blob read as its text) is written as read.
            write = write || !one.exact || !sameStored(one.read, *one.written);
            if (rewriting->counting && !sameValue(one.read, *one.written)) {
                ++one.changes;
                changed = true;
            }
        }
        if (changed)
            ++rewriting->changed;
        sqlite3_result_int(context, write ? 1 : 0);
    } catch (...) {
        sqlite3_result_error(context, "purgeval_rewrite: left to the walk", -1);
    }
}

class RewriteFields final : public WriteOfSet<SavepointWrite>
{
public:
    RewriteFields(RecordSet &rows, std::vector<Rewrite> fields)
        : WriteOfSet(rows), m_fields(std::move(fields))
    {
        m_statements.onStatement = [this](bool counting) { m_rewriting->start(counting); };
        m_statements.addCounts = [this](TableCounts &written, std::int64_t) {
            written.changed += m_rewriting->changed;
            for (const Rewriting::Field &field : m_rewriting->fields)
                written.fieldChanges[field.column] += field.changes;
        };
    }

    void step() override
    {
        RecordSet &rows = m_rows;
        rows.edit();
        for (const Rewrite &field : m_fields)
            if (std::optional<Value> value = field.rewrite(rows.fieldAt(field.column)))
                rows.setFieldAt(field.column, *value);
        rows.update();
        rows.moveNext();
    }

private:
    bool prepare() override;

    std::vector<Rewrite> m_fields;
    std::unique_ptr<Rewriting> m_rewriting; // bound by address
};

} // namespace

// A rewrite is one statement over a chunk of the set's records, written within a savepoint
// (ChunkedWrite.h), as the deletion is:
//   UPDATE table SET f = kRewriteFunction(?4, i, _rowid_, f), ...
//   WHERE chunk AND stop check AND kRewriteFunction(?4, -1, _rowid_, f, ...)
// where the last call computes each field's value for the record, counts the changes and
// tells whether one is to be written, and each call of the SET gives the value it computed.
// Until the set first writes, a count of the chunk's rows and whether one is to be written
// comes first. The walk record by record (step) must leave what the statement leaves.
bool RewriteFields::prepare()
{
    const TableInfo &info = *m_rows.table();
    Connection &connection = m_rows.connection();
    SavepointWrite &bulk = m_statements;
    if (m_fields.empty())
        return false;
    if (connection.addFunction(kRewriteFunction, -1, rewriteFunction) != SQLITE_OK)
        return false;
    auto rewriting = std::make_unique<Rewriting>();
    rewriting->utf8 = connection.utf8();
    std::vector<bool> seen(info.columns.size(), false);
    std::string set, values;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const Rewrite &field = m_fields[i];
        // A field named twice: the walk rewrites the value the first rewrite gave.
        if (field.column >= seen.size() || seen[field.column] || !field.rewrite)
            return false;
        seen[field.column] = true;
        Rewriting::Field &one = rewriting->fields.emplace_back();
        one.column = field.column;
        one.kind = info.columns[field.column].kind;
        one.rewrite = &field.rewrite;
        const std::string name = quoteIdentifier(info.columns[field.column].name);
        set += (i ? ", " : "") + name + " = " + std::string(kRewriteFunction) + "(?4, "
            + std::to_string(i) + ", _rowid_, " + name + ")";
        values += ", " + name;
    }
    const std::string toWrite = std::string(kRewriteFunction) + "(?4, -1, _rowid_" + values + ")";
    if (!prepareSavepointWrite(
            bulk, m_rows, toWrite, "UPDATE " + quoteIdentifier(info.name) + " SET " + set))
        return false;
    for (Statement *statement :
        {&bulk.counts[0], &bulk.counts[1], &bulk.writes[0], &bulk.writes[1]})
        if (statement->bindPointer(4, rewriting.get(), kRewriteType) != SQLITE_OK)
            return false;
    m_rewriting = std::move(rewriting);
    return true;
}

BulkWrite bulkRewrite(RecordSet &rows, std::vector<Rewrite> fields)
{
    return BulkWrite(std::make_unique<RewriteFields>(rows, std::move(fields)));
}

void rewriteEveryRecord(RecordSet &rows, const std::vector<Rewrite> &fields)
{
    bulkRewrite(rows, fields).writeAll();
}

} // namespace purgeval::engine::walks
