#include "engine/BulkWrite.h"

#include "Connection.h"
#include "KeysetReader.h"
#include "Statement.h"
#include "engine/RecordSet.h"
#include "engine/SqlText.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace purgeval::data {

namespace {

// The type under which a computed field's description is bound to kAppendedFunction.
constexpr char kComputedType[] = "purgeval_appended_field";

// How one field of the appended records is computed from the source record: the kinds of the
// source fields read, the destination column's kind, and derive (none: the one source value).
struct Computed
{
    std::vector<ColumnKind> kinds;
    ColumnKind to = ColumnKind::AsStored;
    const std::function<Value(const std::vector<Value> &)> *derive = nullptr;
    bool utf8 = true;
    std::vector<Value> inputs; // read afresh for each record
    Value derived;
};

// The type under which a rewrite's description is bound to kRewriteFunction.
constexpr char kRewriteType[] = "purgeval_rewrite";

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

// The type under which a chunk's keys are bound to kInChunkFunction.
constexpr char kKeysType[] = "purgeval_keys";

// The keys of a chunk, ascending, as kInChunkFunction looks them up: the rows of a range are
// visited in the order of their row ids, so the next key is tried first.
struct ChunkKeys
{
    const std::int64_t *begin = nullptr;
    const std::int64_t *end = nullptr;
    const std::int64_t *next = nullptr;

    void set(const std::vector<std::int64_t> &keys, std::size_t first, std::size_t last)
    {
        begin = next = keys.data() + first;
        end = keys.data() + last + 1;
    }
    bool holds(std::int64_t row)
    {
        if (next == end || *next != row)
            next = std::lower_bound(begin, end, row);
        if (next == end || *next != row)
            return false;
        ++next;
        return true;
    }
};

// Reads every page of a table (count(*) visits them all): SQLITE_OK, or the error met.
int readWhole(Connection &connection, const std::string &table)
{
    int rc = SQLITE_OK;
    Statement statement = connection.tryPrepare("SELECT count(*) FROM " + table);
    while (statement && (rc = statement.step()) == SQLITE_ROW) { }
    return statement && rc == SQLITE_DONE ? SQLITE_OK
                                          : sqlite3_extended_errcode(connection.handle());
}

bool ascending(const std::vector<std::int64_t> &keys)
{
    return std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<std::int64_t>())
        == keys.end();
}

// The declared types of a table's columns, in order.
std::vector<std::string> declaredTypes(Connection &connection, const TableInfo &table)
{
    std::vector<std::string> types;
    Statement statement = connection.prepare("SELECT type FROM pragma_table_info(?1)");
    connection.check(statement.bindText(1, table.name), table.name);
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        const unsigned char *type = sqlite3_column_text(statement.get(), 0);
        types.emplace_back(type ? reinterpret_cast<const char *>(type) : "");
    }
    if (rc != SQLITE_DONE)
        connection.fail(sqlite3_extended_errcode(connection.handle()), table.name);
    return types;
}

// Whether SQLite gives a column so declared the affinity TEXT: it then holds only Null, text
// and blobs (a number written to it is stored as its text).
bool textAffinity(const std::string &declared)
{
    std::string type = declared;
    for (char &c : type)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&type](const char *part) { return type.find(part) != std::string::npos; };
    return !has("INT") && (has("CHAR") || has("CLOB") || has("TEXT"));
}

} // namespace

// The statements of a write, prepared at its first chunk, and the values they write; possible
// is false when the statements cannot write what the walk would (a value the column refuses, a
// source that cannot be read alongside, an engine without its JSON functions): every chunk is
// then the walk's.
struct BulkWrite::Statements
{
    bool prepared = false;
    bool possible = false;
    // A rewrite's, a deletion's and an append's chunks: the range of their row ids, or else
    // the list of their keys.
    bool byRange = false;

    // Fill and assign: the count of the chunk's rows and whether one is to be written, and the
    // update; the columns written, in the update's count order, and the values bound, as the
    // columns take them.
    Statement count;
    Statement update;
    std::vector<std::size_t> columns;
    std::vector<Value> values;
    ChunkKeys chunkKeys; // an assignment's, bound by address

    // Rewrite and deletion: the count (as above) and the update or deletion, for a chunk given
    // as a list of keys [0] and as a range of row ids [1]; whether a chunk wrote records (the
    // file's backup is then taken, and the count no longer comes first). The rewrite's fields,
    // bound by address.
    std::array<Statement, 2> counts;
    std::array<Statement, 2> writes;
    bool wrote = false;
    std::unique_ptr<Rewriting> rewriting;

    // Append: the INSERT ... SELECT; each computed field's description, bound by address.
    Statement append;
    std::vector<std::unique_ptr<Computed>> computed;
    std::string sourceTable; // as the append names it, its schema first

    // Deletion and append: the savepoint of each statement, undone when its chunk is not the
    // set's records.
    Statement savepoint;
    Statement rollbackTo;
    Statement release;
};

BulkWrite::BulkWrite(Kind kind, RecordSet &rows)
    : m_kind(kind), m_rows(&rows), m_statements(std::make_unique<Statements>())
{
}

BulkWrite BulkWrite::fill(RecordSet &rows, std::vector<FillRule> rules)
{
    BulkWrite write(Kind::Fill, rows);
    write.m_rules = std::move(rules);
    return write;
}

BulkWrite BulkWrite::assign(RecordSet &rows, std::vector<Assignment> values)
{
    BulkWrite write(Kind::Assign, rows);
    write.m_values = std::move(values);
    return write;
}

BulkWrite BulkWrite::rewrite(RecordSet &rows, std::vector<Rewrite> fields)
{
    BulkWrite write(Kind::Rewrite, rows);
    write.m_rewrites = std::move(fields);
    return write;
}

BulkWrite BulkWrite::deleteContaining(RecordSet &rows, std::size_t column, std::string text)
{
    BulkWrite write(Kind::Delete, rows);
    write.m_column = column;
    write.m_text = std::move(text);
    return write;
}

BulkWrite BulkWrite::appendFrom(
    RecordSet &destination, RecordSet &source, std::vector<AppendedField> fields)
{
    BulkWrite write(Kind::Append, destination);
    write.m_source = &source;
    write.m_fields = std::move(fields);
    return write;
}

BulkWrite::BulkWrite(BulkWrite &&other) noexcept = default;
BulkWrite &BulkWrite::operator=(BulkWrite &&other) noexcept = default;
BulkWrite::~BulkWrite() = default;

BulkWrite::Chunk BulkWrite::write(std::size_t count)
{
    Statements &statements = *m_statements;
    switch (m_kind) {
    case Kind::Fill:
    case Kind::Assign:
        checkChunkStart(*m_rows);
        if (m_rows->m_reader->ascending() && !statements.prepared) {
            statements.prepared = true;
            statements.possible = m_kind == Kind::Fill ? prepareFill() : prepareAssign();
        }
        if (!statements.possible)
            return {chunkEnd(*m_rows, count) - m_rows->m_position + 1, false};
        return writeChunk(count);
    case Kind::Rewrite:
    case Kind::Delete:
        checkChunkStart(*m_rows);
        if (!statements.prepared) {
            statements.prepared = true;
            statements.possible = m_kind == Kind::Rewrite ? prepareRewrite() : prepareDelete();
        }
        if (!statements.possible)
            return {chunkEnd(*m_rows, count) - m_rows->m_position + 1, false};
        return savepointChunk(count);
    case Kind::Append:
        if (!m_rows->m_table || m_rows->m_mode != RecordSet::Mode::None)
            throw Error("Impossible d'ajouter à ce jeu d'enregistrements")
                .inFile(m_rows->m_connection->windowsPath())
                .inTable(m_rows->tableName());
        if (!m_source->m_table && !m_source->atEnd()) // a set only read streams its records
            return {std::max<std::size_t>(count, 1), false};
        checkChunkStart(*m_source);
        if (!statements.prepared) {
            statements.prepared = true;
            statements.possible = prepareAppend();
        }
        if (!statements.possible)
            return {chunkEnd(*m_source, count) - m_source->m_position + 1, false};
        return appendChunk(count);
    }
    assert(false);
    return {};
}

void BulkWrite::writeAll(const std::function<void()> &step)
{
    const RecordSet &walked = m_kind == Kind::Append ? *m_source : *m_rows;
    while (!walked.eof()) {
        Chunk chunk = write(kChunkRecords);
        if (chunk.written)
            continue;
        for (std::size_t k = 0; k < chunk.records && !walked.eof(); ++k)
            step();
    }
}

void BulkWrite::checkChunkStart(RecordSet &walked)
{
    if (!walked.m_table || walked.m_mode != RecordSet::Mode::None || walked.atEnd()
        || !walked.m_loaded)
        throw Error(walked.m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(walked.m_connection->windowsPath())
            .inTable(walked.tableName());
    walked.reportBoundary();
}

std::size_t BulkWrite::chunkEnd(const RecordSet &walked, std::size_t count) const
{
    return std::min(walked.m_keys.size(), walked.m_position + std::max<std::size_t>(count, 1)) - 1;
}

std::string BulkWrite::keysOf(const RecordSet &walked, std::size_t first, std::size_t last) const
{
    std::string list = "[";
    for (std::size_t i = first; i <= last; ++i)
        list += (i > first ? "," : "") + std::to_string(walked.m_keys[i]);
    return list + "]";
}

std::optional<std::size_t> BulkWrite::lastBeforeStop(const RecordSet &walked, std::size_t first,
    std::size_t last, std::int64_t stop, bool ascending) const
{
    auto begin = walked.m_keys.begin() + std::ptrdiff_t(first);
    auto end = walked.m_keys.begin() + std::ptrdiff_t(last) + 1;
    auto reached = ascending ? std::lower_bound(begin, end, stop) : std::find(begin, end, stop);
    if (reached == begin)
        return std::nullopt;
    return std::size_t(reached - walked.m_keys.begin()) - 1;
}

// A fill is two statements over a range of row ids: a count of the rows in the range, and
// whether one has a value to replace, then one UPDATE writing the rows that have one,
//   f = CASE WHEN f IS NULL THEN kCountedFunction(?value, i) ELSE f END
// for each rule i, which counts the values replaced as it writes them (the rows written are
// those changed). The range holds exactly the set's records when its count of rows is theirs:
// rows are only ever added past the largest row id, unless a program sets one itself. Nothing
// is written (no batch begun, no backup taken) when no record has a value to replace, as in a
// walk that sets nothing.
bool BulkWrite::prepareFill()
{
    const TableInfo &info = *m_rows->m_table;
    Connection &connection = *m_rows->m_connection;
    Statements &statements = *m_statements;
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
        } catch (const Error &) {
            return false; // raised by the walk, at the first record where the rule applies
        }
        if (value.isNull())
            return false;
        statements.values.push_back(std::move(value));
        statements.columns.push_back(rule.column);
        const std::string name = quoteIdentifier(info.columns[rule.column].name);
        // The walk reads a blob as text: an empty one is the empty text too.
        const std::string applies = rule.emptyTextToo
            ? "(" + name + " IS NULL OR CAST(" + name + " AS BLOB) = x'')"
            : name + " IS NULL";
        set += (i ? ", " : "") + name + " = CASE WHEN " + applies + " THEN "
            + std::string(Connection::kCountedFunction) + "(?" + std::to_string(i + 4) + ", "
            + std::to_string(i) + ") ELSE " + name + " END";
        any += (i ? " OR " : "") + applies;
    }
    if (m_rules.empty())
        return false;
    const std::string table = quoteIdentifier(info.name);
    statements.count = connection.prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
            + " WHERE _rowid_ BETWEEN ?1 AND ?2 AND (" + any + ")) FROM " + table
            + " WHERE _rowid_ BETWEEN ?1 AND ?2",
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

// An assignment is two statements over a chunk of the set's keys, the range from its first
// key to its last, in which kInChunkFunction tells the rows with a key of the chunk (a
// selection leaves rows out): a count of the rows with those keys, and whether one holds
// another value than the one written, then one UPDATE writing the rows that do, whose stop
// check counts the values it changes. The chunk holds exactly the set's records when the count
// is theirs. The rows are visited in the order of their keys, which is the walk's, so a stop
// keeps the records before the one it reached. Nothing is written when every record already
// holds the values.
bool BulkWrite::prepareAssign()
{
    const TableInfo &info = *m_rows->m_table;
    Connection &connection = *m_rows->m_connection;
    Statements &statements = *m_statements;
    std::string set, differs, conditions;
    std::vector<bool> seen(info.columns.size(), false);
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        const Assignment &assignment = m_values[i];
        if (assignment.column >= seen.size() || seen[assignment.column])
            return false;
        seen[assignment.column] = true;
        try {
            statements.values.push_back(
                convertForColumn(assignment.value, info.columns[assignment.column].kind));
        } catch (const Error &) {
            return false; // raised by the walk, at the first record
        }
        statements.columns.push_back(assignment.column);
        const std::string name = quoteIdentifier(info.columns[assignment.column].name);
        const std::string value = "?" + std::to_string(i + 5);
        set += (i ? ", " : "") + name + " = " + value;
        differs += (i ? " OR " : "") + name + " IS NOT " + value;
        // What the report counts as a change is what the walk counts: the value it read (a
        // yes/no column's number as true or false, a blob as its text) against the one
        // written, numbers compared as numbers.
        if (statements.values.back().isNull())
            conditions += ", " + name + " IS NOT NULL";
        else if (info.columns[assignment.column].kind == ColumnKind::YesNo)
            conditions += ", NOT (typeof(" + name + ") IN ('integer', 'real') AND (" + name
                + " <> 0) = (" + value + " <> 0))";
        else
            conditions += ", (CASE WHEN typeof(" + name + ") = 'blob' THEN CAST(" + name
                + " AS TEXT) ELSE " + name + " END) IS NOT " + value;
    }
    if (m_values.empty())
        return false;
    const std::string table = quoteIdentifier(info.name);
    const std::string chunk = "_rowid_ BETWEEN ?1 AND ?2 AND "
        + std::string(Connection::kInChunkFunction) + "(?3, _rowid_)";
    try {
        statements.count = connection.prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
                + " WHERE " + chunk + " AND (" + differs + ")) FROM " + table + " WHERE " + chunk,
            info.name);
        statements.update = connection.prepare("UPDATE " + table + " SET " + set + " WHERE " + chunk
                + " AND (" + differs + ") AND " + std::string(Connection::kStopFunction)
                + "(_rowid_, ?4" + conditions + ")",
            info.name);
    } catch (const Error &error) {
        if (error.wholeFile())
            throw;
        return false;
    }
    for (Statement *statement : {&statements.count, &statements.update})
        if (statement->bindPointer(3, &statements.chunkKeys, kKeysType) != SQLITE_OK)
            return false;
    for (std::size_t i = 0; i < statements.values.size(); ++i)
        if (statements.count.bindValue(int(i) + 5, statements.values[i]) != SQLITE_OK
            || statements.update.bindValue(int(i) + 5, statements.values[i]) != SQLITE_OK)
            return false; // left to the walk, which stops at the first record
    return true;
}

// The driver of fill and assign: the chunk from the set's current record on, counted, then written
// when one of its records is to be written.
BulkWrite::Chunk BulkWrite::writeChunk(std::size_t count)
{
    RecordSet &rows = *m_rows;
    Connection &connection = *rows.m_connection;
    Statements &chunk = *m_statements;
    const std::vector<std::int64_t> &keyset = rows.m_keys;
    const std::size_t first = rows.m_position;
    std::size_t last = chunkEnd(rows, count);
    Chunk result {last - first + 1, false};
    sqlite3 *handle = connection.handle();
    std::vector<std::int64_t> sums(chunk.columns.size());
    std::int64_t changed = 0;
    bool watch = true;
    // Binds the chunk's range, and the stop check's watch: a fill's at ?3, an assignment's at
    // ?4, after the chunk's keys.
    auto bind = [&](Statement &statement, bool withWatch) {
        int rc = statement.bindInteger(1, keyset[first]);
        if (rc == SQLITE_OK)
            rc = statement.bindInteger(2, keyset[last]);
        if (rc == SQLITE_OK && withWatch)
            rc = statement.bindInteger(m_kind == Kind::Fill ? 3 : 4, watch ? 1 : 0);
        return rc == SQLITE_OK;
    };
    for (;;) {
        chunk.chunkKeys.set(keyset, first, last);
        if (!bind(chunk.count, false))
            return result;
        int rc = chunk.count.step();
        if (rc != SQLITE_ROW) {
            int code = sqlite3_extended_errcode(handle);
            chunk.count.reset();
            rows.fail(code);
        }
        const std::int64_t records = chunk.count.integerAt(0);
        const bool anyToWrite = chunk.count.integerAt(1) != 0;
        chunk.count.reset();
        if (records != std::int64_t(last - first + 1))
            return result; // records removed or added since the set opened
        if (!anyToWrite)
            break;

        if (!bind(chunk.update, true))
            return result;
        connection.beginWrite();
        std::vector<std::int64_t> &counted = connection.stopCheckCounts();
        counted.assign(chunk.columns.size() + 1, 0);
        rc = chunk.update.step();
        int code = sqlite3_extended_errcode(handle);
        chunk.update.reset();
        if (rc == SQLITE_DONE) {
            std::copy(counted.begin(), counted.begin() + std::ptrdiff_t(chunk.columns.size()),
                sums.begin());
            // A fill writes only the rows where a rule applies, each counted where it does.
            changed =
                m_kind == Kind::Fill ? sqlite3_changes64(handle) : counted[chunk.columns.size()];
            break;
        }
        if (auto stop = connection.takeStopRow()) {
            // The user asked to stop while the statement ran: the records before the one it
            // reached are written, as the walk writes every record before its stop.
            // The keys ascend: the statements were prepared for ascending keys only.
            auto before = lastBeforeStop(rows, first, last, *stop, true);
            if (!before) {
                rows.reportBoundary();
                return result;
            }
            last = *before;
            watch = false;
            continue;
        }
        if (sqlite3_get_autocommit(handle) && connection.inBatch())
            rows.fail(code); // the engine abandoned the batch: there is nothing to write again
        if (wholeFileFailure(code))
            rows.fail(code);
        rows.loadCurrent(true);
        return result;
    }
    rows.countRead(); // the first
    if (rows.m_counts) {
        rows.m_counts->read += std::int64_t(last - first);
        rows.m_written->changed += changed;
        for (std::size_t i = 0; i < chunk.columns.size(); ++i)
            rows.m_written->fieldChanges[chunk.columns[i]] += sums[i];
    }
    result = {last - first + 1, true};
    rows.m_position = last + 1;
    connection.recordBoundary();
    rows.reportBoundary();
    rows.loadCurrent();
    return result;
}

// kInChunkFunction(keys, row): whether row is one of the chunk's keys.
void Connection::inChunkFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
{
    auto *keys = count == 2
        ? static_cast<ChunkKeys *>(sqlite3_value_pointer(arguments[0], kKeysType))
        : nullptr;
    if (!keys) {
        sqlite3_result_error(context, "purgeval_in_chunk: keys and row expected", -1);
        return;
    }
    sqlite3_result_int(context, keys->holds(sqlite3_value_int64(arguments[1])) ? 1 : 0);
}

// kAppendedFunction(field, v1, ..., vn): reads each value as the source set's field reads it,
// derives the field's value, converts it as setField converts it. What the walk would refuse
// (derive throws, the column refuses the value) fails the statement, which leaves the records
// to the walk.
void Connection::appendedFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
{
    auto *computed = count >= 1
        ? static_cast<Computed *>(sqlite3_value_pointer(arguments[0], kComputedType))
        : nullptr;
    if (!computed || std::size_t(count - 1) != computed->kinds.size()) {
        sqlite3_result_error(context, "purgeval_appended: field and values expected", -1);
        return;
    }
    try {
        bool exact = true;
        for (std::size_t i = 0; i < computed->kinds.size(); ++i)
            readValue(
                arguments[i + 1], computed->kinds[i], computed->utf8, exact, computed->inputs[i]);
        const Value &value = computed->derive
            ? computed->derived = (*computed->derive)(computed->inputs)
            : computed->inputs.at(0);
        // A text into a text column is kept as it is: no copy to convert it to itself.
        if (computed->to == ColumnKind::Text && value.isText())
            resultValue(context, value);
        else
            resultValue(context, convertForColumn(value, computed->to));
    } catch (...) {
        sqlite3_result_error(context, "purgeval_appended: left to the walk", -1);
    }
}

// A rewrite is one statement over a chunk of the set's records, as the deletion's below:
//   UPDATE table SET f = kRewriteFunction(?4, i, _rowid_, f), ...
//   WHERE chunk AND stop check AND kRewriteFunction(?4, -1, _rowid_, f, ...)
// where the last call computes each field's value for the record, counts the changes and
// tells whether one is to be written, and each call of the SET gives the value it computed.
// Until the set first writes, a count of the chunk's rows and whether one is to be written
// comes first, as for the deletion.
bool BulkWrite::prepareRewrite()
{
    const TableInfo &info = *m_rows->m_table;
    Connection &connection = *m_rows->m_connection;
    Statements &bulk = *m_statements;
    if (m_rewrites.empty())
        return false;
    auto rewriting = std::make_unique<Rewriting>();
    rewriting->utf8 = connection.utf8();
    std::vector<bool> seen(info.columns.size(), false);
    std::string set, values;
    for (std::size_t i = 0; i < m_rewrites.size(); ++i) {
        const Rewrite &field = m_rewrites[i];
        // A field named twice: the walk rewrites the value the first rewrite gave.
        if (field.column >= seen.size() || seen[field.column] || !field.rewrite)
            return false;
        seen[field.column] = true;
        Rewriting::Field &one = rewriting->fields.emplace_back();
        one.column = field.column;
        one.kind = info.columns[field.column].kind;
        one.rewrite = &field.rewrite;
        const std::string name = quoteIdentifier(info.columns[field.column].name);
        set += (i ? ", " : "") + name + " = " + std::string(Connection::kRewriteFunction) + "(?4, "
            + std::to_string(i) + ", _rowid_, " + name + ")";
        values += ", " + name;
    }
    const std::string toWrite =
        std::string(Connection::kRewriteFunction) + "(?4, -1, _rowid_" + values + ")";
    if (!prepareChunkStatements(toWrite, "UPDATE " + quoteIdentifier(info.name) + " SET " + set))
        return false;
    for (Statement *statement :
        {&bulk.counts[0], &bulk.counts[1], &bulk.writes[0], &bulk.writes[1]})
        if (statement->bindPointer(4, rewriting.get(), kRewriteType) != SQLITE_OK)
            return false;
    bulk.rewriting = std::move(rewriting);
    return true;
}

// The count and the write of a rewrite or a deletion, for the records of a chunk where applies
// holds:
//   SELECT count(*), EXISTS (SELECT 1 FROM table WHERE chunk AND applies) FROM table WHERE chunk
//   write WHERE chunk AND stop check AND applies
// for a chunk as a list of keys and as a range of row ids, and the savepoint's statements. False
// when the engine cannot prepare them (no JSON functions): the walk writes every record.
bool BulkWrite::prepareChunkStatements(const std::string &applies, const std::string &write)
{
    const TableInfo &info = *m_rows->m_table;
    Connection &connection = *m_rows->m_connection;
    Statements &bulk = *m_statements;
    bulk.byRange = ascending(m_rows->m_keys);
    const std::string table = quoteIdentifier(info.name);
    const std::string chunks[] = {
        "_rowid_ IN (SELECT value FROM json_each(?1))", "_rowid_ BETWEEN ?1 AND ?2"};
    try {
        for (int range : {0, 1}) {
            const std::string &chunk = chunks[range];
            bulk.counts[range] =
                connection.prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table + " WHERE "
                        + chunk + " AND " + applies + ") FROM " + table + " WHERE " + chunk,
                    info.name);
            bulk.writes[range] = connection.prepare(write + " WHERE " + chunk + " AND "
                    + std::string(Connection::kStopFunction) + "(_rowid_, ?3, 1) AND " + applies,
                info.name);
        }
        bulk.savepoint = connection.prepare("SAVEPOINT purgeval_chunk");
        bulk.rollbackTo = connection.prepare("ROLLBACK TO purgeval_chunk");
        bulk.release = connection.prepare("RELEASE purgeval_chunk");
    } catch (const Error &error) {
        if (error.wholeFile())
            throw;
        return false;
    }
    return true;
}

// kRewriteFunction(rewrite, -1, row, v1, ..., vn): whether the record of row is to be written,
// a field's value, converted as setField converts it, not being the one stored; counts the
// changes as the walk counts them, while the rewrite counts. kRewriteFunction(rewrite, i, row,
// vi): the value field i is written with, as computed for the record (the one stored where the
// field is kept). What the walk would refuse (rewrite throws, the column refuses the value)
// fails the statement, which leaves the records to the walk.
void Connection::rewriteFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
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

// The deletion is one statement over a chunk of the set's records (a range of row ids when the
// keys ascend, else the JSON array of the keys):
//   DELETE FROM table WHERE chunk AND stop check AND the field holds the text
// whose stop check, called for every row of the chunk, counts them: the chunk holds exactly
// the set's records when they are as many (rows are only ever added past the largest row id,
// unless a program sets one itself); otherwise what it deleted is undone, within a savepoint
// of its own, and the chunk is tried again as the list of its keys (a selection that leaves
// rows out of the range), then left to the walk. A field holds the text as the walk finds it
// in the text it reads: a text or a blob, searched byte for byte, never a number.
//
// Until the set first deletes, a count of the chunk's rows and whether one holds the text comes
// first: nothing is written (no batch begun, no backup taken) where no record holds it, as in
// the walk.
bool BulkWrite::prepareDelete()
{
    const TableInfo &info = *m_rows->m_table;
    Connection &connection = *m_rows->m_connection;
    Statements &bulk = *m_statements;
    // The walk reads the text of a file in another encoding as UTF-8: its bytes are not those
    // stored.
    if (m_column >= info.columns.size() || !connection.utf8())
        return false;
    const std::string name = quoteIdentifier(info.columns[m_column].name);
    // Between texts, instr tries each character's first byte in turn: the same places as a
    // search byte for byte, but for a text that starts within a character (not UTF-8 then).
    const bool withinCharacter =
        !m_text.empty() && (static_cast<unsigned char>(m_text[0]) & 0xC0) == 0x80;
    const std::string haystack = withinCharacter ? "CAST(" + name + " AS BLOB)" : name;
    const std::string holds =
        "instr(" + haystack + ", ?4) > 0 AND typeof(" + name + ") IN ('text', 'blob')";
    if (!prepareChunkStatements(holds, "DELETE FROM " + quoteIdentifier(info.name)))
        return false;
    // The text searched, as a blob when it is searched as one. A text that cannot be bound
    // (longer than the connection takes) is left to the walk.
    for (Statement *statement :
        {&bulk.counts[0], &bulk.counts[1], &bulk.writes[0], &bulk.writes[1]}) {
        int rc = withinCharacter ? statement->bindBlob(4, m_text) : statement->bindText(4, m_text);
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

BulkWrite::Chunk BulkWrite::savepointChunk(std::size_t count)
{
    RecordSet &rows = *m_rows;
    Connection &connection = *rows.m_connection;
    Statements &bulk = *m_statements;
    Rewriting *rewriting = bulk.rewriting.get();
    const std::size_t first = rows.m_position;
    std::size_t last = chunkEnd(rows, count);
    Chunk result {last - first + 1, false};
    sqlite3 *handle = connection.handle();
    std::string keys;
    // Whether the chunk is bound: a list of keys longer than the connection takes leaves the
    // chunk to the walk.
    auto bind = [&](Statement &statement) {
        if (!bulk.byRange) {
            keys = keysOf(rows, first, last);
            return statement.bindText(1, keys) == SQLITE_OK;
        }
        return statement.bindInteger(1, rows.m_keys[first]) == SQLITE_OK
            && statement.bindInteger(2, rows.m_keys[last]) == SQLITE_OK;
    };
    // Runs one of the savepoint's statements; a failure fails the whole batch.
    auto run = [&rows, handle](Statement &statement) {
        int rc = statement.step();
        statement.reset();
        if (rc != SQLITE_DONE)
            rows.fail(sqlite3_extended_errcode(handle));
    };
    // The range of the chunk's row ids holds other rows than the set's (a selection leaving
    // some out, rows another program added): this chunk and the next ones are given as lists
    // of keys. Whether a list is still to be tried.
    auto rangeHoldsOthers = [&bulk]() { return std::exchange(bulk.byRange, false); };

    bool any = true;
    while (!bulk.wrote) {
        Statement &counting = bulk.counts[bulk.byRange];
        if (!bind(counting))
            return result;
        if (rewriting)
            rewriting->start(false);
        int rc = counting.step();
        if (rc != SQLITE_ROW) {
            int code = sqlite3_extended_errcode(handle);
            counting.reset();
            if (wholeFileFailure(code))
                rows.fail(code);
            return result; // a value the walk refuses, at its record
        }
        const std::int64_t records = counting.integerAt(0);
        any = counting.integerAt(1) != 0;
        counting.reset();
        if (records == std::int64_t(last - first + 1))
            break;
        if (!rangeHoldsOthers())
            return result; // records removed since the set opened
    }
    std::int64_t written = 0;
    bool watch = true;
    while (any) {
        Statement &write = bulk.writes[bulk.byRange];
        if (!bind(write) || write.bindInteger(3, watch ? 1 : 0) != SQLITE_OK)
            return result;
        connection.beginWrite();
        run(bulk.savepoint);
        std::vector<std::int64_t> &visited = connection.stopCheckCounts();
        visited.assign(2, 0);
        if (rewriting)
            rewriting->start(true);
        int rc = write.step();
        const int code = sqlite3_extended_errcode(handle);
        write.reset();
        if (rc == SQLITE_DONE) {
            if (visited[0] == std::int64_t(last - first + 1)) {
                written = sqlite3_changes64(handle);
                run(bulk.release);
                bulk.wrote = bulk.wrote || written > 0;
                break;
            }
            run(bulk.rollbackTo);
            run(bulk.release);
            if (rangeHoldsOthers())
                continue;
            return result; // records removed since the set opened
        }
        if (sqlite3_get_autocommit(handle) && connection.inBatch())
            rows.fail(code); // the engine abandoned the batch: there is nothing to write again
        run(bulk.release); // the failed statement wrote nothing
        if (auto stop = connection.takeStopRow()) {
            // The user asked to stop while the statement ran: the records before the one it
            // reached are written, as the walk writes every record before its stop.
            auto before = lastBeforeStop(rows, first, last, *stop, bulk.byRange);
            if (!before) {
                rows.reportBoundary();
                return result;
            }
            last = *before;
            watch = false;
            continue;
        }
        if (wholeFileFailure(code))
            rows.fail(code);
        rows.loadCurrent(true);
        return result;
    }
    rows.countRead(); // the first
    if (rows.m_counts) {
        rows.m_counts->read += std::int64_t(last - first);
        if (!rewriting) {
            rows.m_written->deleted += written;
        } else {
            rows.m_written->changed += rewriting->changed;
            for (const Rewriting::Field &field : rewriting->fields)
                rows.m_written->fieldChanges[field.column] += field.changes;
        }
    }
    rows.m_position = last + 1;
    connection.recordBoundary();
    rows.reportBoundary();
    rows.loadCurrent();
    return {last - first + 1, true};
}

void BulkWrite::appendOne()
{
    assert(m_kind == Kind::Append);
    RecordSet &destination = *m_rows;
    RecordSet &source = *m_source;
    destination.addNew();
    std::vector<Value> inputs;
    for (const AppendedField &field : m_fields) {
        if (!field.derive) {
            destination.setFieldAt(
                field.column, field.from.empty() ? field.value : source.fieldAt(field.from[0]));
            continue;
        }
        inputs.clear();
        for (std::size_t from : field.from)
            inputs.push_back(source.fieldAt(from));
        Value value;
        try {
            value = field.derive(inputs);
        } catch (Error &error) {
            error.inFile(source.m_connection->windowsPath())
                .inTable(source.tableName())
                .atRow(source.position());
            throw;
        }
        destination.setFieldAt(field.column, value);
    }
    destination.update();
}

// An append is one statement on the destination's connection over a chunk of the source's
// records, read through the source file's schema there,
//   INSERT INTO table (columns) SELECT values FROM source WHERE chunk AND stop check
// in the source walk's order, so that the records get the row ids the walk gives them: the
// range of the chunk's row ids when the source's keys ascend, else the JSON array of its keys,
// whose elements json_each gives in their order, the outer loop of the CROSS JOIN. A value is
// a bound parameter (a fixed value, as the column keeps it), the text of a text column copied
// into a text column (a blob read as text, as the walk reads it), or kAppendedFunction over the
// source fields.
//
// The chunk holds exactly the source set's records when the statement appends as many rows as
// they are (the keys are row ids, each once); otherwise what it appended is undone, within a
// savepoint of its own, and the records are left to the walk. Counting the rows first would
// read every one of them once more.
bool BulkWrite::prepareAppend()
{
    RecordSet &destination = *m_rows;
    RecordSet &source = *m_source;
    const TableInfo &info = *destination.m_table;
    Connection &connection = *destination.m_connection;
    Statements &bulk = *m_statements;
    if (!source.m_table || m_fields.empty())
        return false;
    const TableInfo &from = *source.m_table;
    std::vector<bool> seen(info.columns.size(), false);
    for (const AppendedField &field : m_fields) {
        // A field set twice: the walk keeps the second value.
        if (field.column >= seen.size() || seen[field.column])
            return false;
        seen[field.column] = true;
        for (std::size_t place : field.from)
            if (place >= from.columns.size())
                return false;
        if (!field.derive && field.from.size() > 1)
            return false;
    }
    std::optional<std::string> schema = connection.readingSchema(*source.m_connection);
    if (!schema)
        return false;
    const std::vector<std::string> types = declaredTypes(*source.m_connection, from);
    bulk.byRange = ascending(source.m_keys);
    if (!bulk.byRange) {
        // Read in another order than its row ids', the source is read a record here and there
        // over the whole file: its pages are kept (up to 16 MiB, as a rewritten file's) rather
        // than read from the file again and again. Without it the append is slower, not wrong.
        const std::string cache = "PRAGMA " + *schema + ".cache_size = -16384";
        (void)sqlite3_exec(connection.handle(), cache.c_str(), nullptr, nullptr, nullptr);
    }

    std::string names, values;
    std::vector<std::pair<int, std::size_t>> fixed; // parameter, field
    std::vector<std::pair<int, Computed *>> computed; // parameter, description
    int parameter = 4; // ?1 and ?2: the chunk; ?3: the stop check's watch
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const AppendedField &field = m_fields[i];
        const ColumnKind to = info.columns[field.column].kind;
        names += (i ? ", " : "") + quoteIdentifier(info.columns[field.column].name);
        values += i ? ", " : "";
        if (!field.derive && field.from.empty()) {
            fixed.emplace_back(parameter, i);
            values += "?" + std::to_string(parameter++);
            continue;
        }
        if (!field.derive && from.columns[field.from[0]].kind == ColumnKind::Text
            && to == ColumnKind::Text && field.from[0] < types.size()
            && textAffinity(types[field.from[0]])) {
            values += "CAST(s." + quoteIdentifier(from.columns[field.from[0]].name) + " AS TEXT)";
            continue;
        }
        auto description = std::make_unique<Computed>();
        description->to = to;
        description->utf8 = connection.utf8();
        description->derive = field.derive ? &field.derive : nullptr;
        values += std::string(Connection::kAppendedFunction) + "(?" + std::to_string(parameter);
        for (std::size_t place : field.from) {
            description->kinds.push_back(from.columns[place].kind);
            values += ", s." + quoteIdentifier(from.columns[place].name);
        }
        values += ")";
        description->inputs.resize(description->kinds.size());
        computed.emplace_back(parameter++, description.get());
        bulk.computed.push_back(std::move(description));
    }
    const std::string table = "main." + quoteIdentifier(info.name);
    const std::string sourceTable = *schema + "." + quoteIdentifier(from.name);
    bulk.sourceTable = sourceTable;
    const std::string stop = std::string(Connection::kStopFunction) + "(s._rowid_, ?3)";
    const std::string select = bulk.byRange ? " FROM " + sourceTable
            + " AS s WHERE s._rowid_ BETWEEN ?1 AND ?2 AND " + stop + " ORDER BY s._rowid_"
                                            : " FROM json_each(?1) AS k CROSS JOIN " + sourceTable
            + " AS s ON s._rowid_ = k.value" + " WHERE " + stop;
    const std::pair<Statement *, std::string> statements[] = {
        {&bulk.append, "INSERT INTO " + table + " (" + names + ") SELECT " + values + select},
        {&bulk.savepoint, "SAVEPOINT purgeval_append"},
        {&bulk.rollbackTo, "ROLLBACK TO purgeval_append"},
        {&bulk.release, "RELEASE purgeval_append"},
    };
    for (const auto &[statement, sql] : statements) {
        *statement = connection.tryPrepare(sql);
        if (!*statement) {
            const int code = sqlite3_extended_errcode(connection.handle());
            if (wholeFileFailure(code))
                failReading(code);
            return false; // what the engine lacks or the statement cannot do: the walk
        }
    }
    // The fixed values as the columns keep them: one the column refuses, or that cannot be
    // bound, is raised by the walk, at the first record. A text is bound without a copy, and
    // adding a value may move those before it: the values are bound once all are added.
    for (const auto &[place, field] : fixed) {
        try {
            bulk.values.push_back(
                convertForColumn(m_fields[field].value, info.columns[m_fields[field].column].kind));
        } catch (const Error &) {
            return false;
        }
    }
    for (std::size_t i = 0; i < fixed.size(); ++i)
        if (bulk.append.bindValue(fixed[i].first, bulk.values[i]) != SQLITE_OK)
            return false;
    for (const auto &[place, description] : computed)
        if (bulk.append.bindPointer(place, description, kComputedType) != SQLITE_OK)
            return false;
    return true;
}

void BulkWrite::failReading(int code)
{
    RecordSet &destination = *m_rows;
    RecordSet &source = *m_source;
    // The source's file, when reading it alone through the destination's connection fails as
    // well.
    if (source.m_connection != destination.m_connection && !m_statements->sourceTable.empty()) {
        const int sourceCode = readWhole(*destination.m_connection, m_statements->sourceTable);
        if (wholeFileFailure(sourceCode))
            source.m_connection->fail(sourceCode, source.tableName());
    }
    destination.fail(code);
}

BulkWrite::Chunk BulkWrite::appendChunk(std::size_t count)
{
    RecordSet &destination = *m_rows;
    RecordSet &source = *m_source;
    Connection &connection = *destination.m_connection;
    Statements &bulk = *m_statements;
    const std::size_t first = source.m_position;
    std::size_t last = chunkEnd(source, count);
    Chunk result {last - first + 1, false};
    if (source.m_connection != &connection && source.m_connection->inBatch()) {
        if (source.m_connection->inAtomic())
            return result;
        source.m_connection->commit(); // the statement reads what the file holds
    }

    sqlite3 *handle = connection.handle();
    // Runs one of the savepoint's statements; a failure fails the whole batch.
    auto run = [&destination, handle](Statement &statement) {
        int rc = statement.step();
        statement.reset();
        if (rc != SQLITE_DONE)
            destination.fail(sqlite3_extended_errcode(handle));
    };
    bool watch = true;
    std::string keys;
    connection.beginWrite(/*appending=*/true);
    for (;;) {
        int bound = SQLITE_OK;
        if (bulk.byRange) {
            bound = bulk.append.bindInteger(1, source.m_keys[first]);
            if (bound == SQLITE_OK)
                bound = bulk.append.bindInteger(2, source.m_keys[last]);
        } else {
            keys = keysOf(source, first, last);
            bound = bulk.append.bindText(1, keys);
        }
        if (bound == SQLITE_OK)
            bound = bulk.append.bindInteger(3, watch ? 1 : 0);
        if (bound != SQLITE_OK)
            return result; // a list of keys longer than the connection takes: the walk's
        run(bulk.savepoint);
        connection.stopCheckCounts().assign(1, 0);
        int rc = bulk.append.step();
        const int code = sqlite3_extended_errcode(handle);
        bulk.append.reset();
        if (rc == SQLITE_DONE) {
            if (sqlite3_changes64(handle) == std::int64_t(last - first + 1)) {
                run(bulk.release);
                break;
            }
            // Source records removed since the set opened: the walk meets them.
            run(bulk.rollbackTo);
            run(bulk.release);
            return result;
        }
        if (sqlite3_get_autocommit(handle) && connection.inBatch())
            destination.fail(code); // the engine abandoned the batch: nothing to append again
        run(bulk.release); // the failed statement appended nothing
        if (auto stop = connection.takeStopRow()) {
            // The user asked to stop while the statement ran: the records before the one it
            // reached are appended, as the walk appends every record before its stop.
            auto before = lastBeforeStop(source, first, last, *stop, bulk.byRange);
            if (!before) {
                source.reportBoundary();
                return result;
            }
            last = *before;
            watch = false;
            continue;
        }
        // A whole file fails: one record at a time would meet it again, after another wait
        // for the lock.
        if (wholeFileFailure(code))
            failReading(code);
        return result;
    }

    const std::size_t appended = last - first + 1;
    source.countRead(); // the first
    if (source.m_counts)
        source.m_counts->read += std::int64_t(appended - 1);
    if (destination.m_written)
        destination.m_written->appended += std::int64_t(appended);
    source.m_position = last + 1;
    connection.recordBoundary();
    source.reportBoundary();
    source.loadCurrent();
    return {appended, true};
}

} // namespace purgeval::data
