#include "engine/walks/AppendEveryRecord.h"

#include "ChunkedWrite.h"
#include "Connection.h"
#include "StatementValues.h"
#include "engine/RunReport.h"
#include "engine/SqlText.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace purgeval::engine::walks {

namespace {

// "purgeval_appended(field, v1, ..., vn)": the value of a field of an appended record, from
// the values read from the source's record.
constexpr char kAppendedFunction[] = "purgeval_appended";

// The type under which a computed field's description is bound to kAppendedFunction.
// Aligned: SQLite compares it with strcmp at every call of the function, and strcmp takes a
// slower path for a string that lies where its first 32 bytes may cross a page (where the
// program's layout happens to put it).
alignas(32) constexpr char kComputedType[] = "purgeval_appended_field";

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

// Reads every page of a table (count(*) visits them all): SQLITE_OK, or the error met.
int readWhole(Connection &connection, const std::string &table)
{
    int rc = SQLITE_OK;
    Statement statement = connection.tryPrepare("SELECT count(*) FROM " + table);
    while (statement && (rc = statement.step()) == SQLITE_ROW) { }
    return statement && rc == SQLITE_DONE ? SQLITE_OK
                                          : sqlite3_extended_errcode(connection.handle());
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

// kAppendedFunction(field, v1, ..., vn): reads each value as the source set's field reads it,
// derives the field's value, converts it as setField converts it. What the walk would refuse
// (derive throws, the column refuses the value) fails the statement, which leaves the records
// to the walk.
void appendedFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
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

class Append final : public BulkWrite::Unit
{
public:
    Append(RecordSet &destination, RecordSet &source, std::vector<AppendedField> fields)
        : m_destination(destination), m_source(source), m_fields(std::move(fields))
    {
    }

    const RecordSet &walked() const override { return m_source; }

    BulkWrite::Chunk write(std::size_t count) override
    {
        m_destination.checkAppendable();
        if (!m_source.table() && !m_source.eof()) // a set only read streams its records
            return {std::max<std::size_t>(count, 1), false};
        m_source.startChunk();
        if (!m_prepared) {
            m_prepared = true;
            m_possible = prepare();
        }
        if (!m_possible)
            return {m_source.span(count).walked(), false};
        return writeChunk(count);
    }

    // AddNew on the destination, each field set as the fields tell for the source's current
    // record, Update, then MoveNext on the source.
    void step() override;

private:
    // The INSERT ... SELECT; each computed field's description, bound by address; the fixed
    // values bound; the savepoint of each statement, undone when its chunk is not the source's
    // records.
    struct Statements
    {
        bool byRange = false; // the chunk as the range of its row ids, else the list of its keys
        Statement append;
        std::vector<std::unique_ptr<Computed>> computed;
        std::vector<Value> values;
        std::string sourceTable; // as the append names it, its schema first
        Statement has; // whether a whole table's source has a row, by row id, read with the append
        Statement savepoint;
        Statement rollbackTo;
        Statement release;
    };

    // The append's column list and its SELECT's values, with the parameters that bind them.
    struct Selection
    {
        std::string names;
        std::string values;
        std::vector<std::pair<int, std::size_t>> fixed; // parameter, field
        std::vector<std::pair<int, Computed *>> computed; // parameter, description
    };

    bool prepare();
    bool fieldsFitOneStatement() const;
    void keepSourcePages(const std::string &schema);
    Selection select(const std::vector<std::string> &types);
    bool prepareStatements(const std::string &schema, const Selection &selection);
    bool bindValues(const Selection &selection);
    BulkWrite::Chunk writeChunk(std::size_t count);
    // A whole file failed a statement of the append: the source's, when reading it alone
    // fails as well, else the destination's.
    [[noreturn]] void failReading(int code);

    RecordSet &m_destination;
    RecordSet &m_source; // whose walk it is
    std::vector<AppendedField> m_fields;
    bool m_prepared = false;
    bool m_possible = false;
    Statements m_statements;
};

void Append::step()
{
    RecordSet &destination = m_destination;
    RecordSet &source = m_source;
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
        } catch (workstation::Error &error) {
            error.inFile(m_source.connection().windowsPath())
                .inTable(source.tableName())
                .atRow(source.position());
            throw;
        }
        destination.setFieldAt(field.column, value);
    }
    destination.update();
    source.moveNext();
}

} // namespace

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
bool Append::prepare()
{
    if (!m_source.table() || m_fields.empty() || !fieldsFitOneStatement())
        return false;
    Connection &connection = m_destination.connection();
    std::optional<std::string> schema = connection.readingSchema(m_source.connection());
    if (!schema)
        return false;
    const std::vector<std::string> types = declaredTypes(m_source.connection(), *m_source.table());
    m_statements.byRange = m_source.keysAscend();
    if (!m_statements.byRange)
        keepSourcePages(*schema);
    if (connection.addFunction(kAppendedFunction, -1, appendedFunction) != SQLITE_OK)
        return false;
    const Selection selection = select(types);
    return prepareStatements(*schema, selection) && bindValues(selection);
}

// Each field set once, from source fields there are, one of them unless derived: else the
// walk, which keeps the second value of a field set twice.
bool Append::fieldsFitOneStatement() const
{
    const TableInfo &from = *m_source.table();
    std::vector<bool> seen(m_destination.table()->columns.size(), false);
    for (const AppendedField &field : m_fields) {
        if (field.column >= seen.size() || seen[field.column])
            return false;
        seen[field.column] = true;
        for (std::size_t place : field.from)
            if (place >= from.columns.size())
                return false;
        if (!field.derive && field.from.size() > 1)
            return false;
    }
    return true;
}

// Read in another order than its row ids', the source is read a record here and there over the
// whole file: its pages are kept (up to 16 MiB, as a rewritten file's) rather than read from
// the file again and again. Without it the append is slower, not wrong.
void Append::keepSourcePages(const std::string &schema)
{
    const std::string cache = "PRAGMA " + schema + ".cache_size = -16384";
    (void)sqlite3_exec(
        m_destination.connection().handle(), cache.c_str(), nullptr, nullptr, nullptr);
}

// Each field's value: a parameter for a fixed value, a text column's text cast as it stands,
// else kAppendedFunction over its source fields, whose description is kept in m_statements.
Append::Selection Append::select(const std::vector<std::string> &types)
{
    const TableInfo &info = *m_destination.table();
    const TableInfo &from = *m_source.table();
    Selection selection;
    std::string &names = selection.names;
    std::string &values = selection.values;
    int parameter = 4; // ?1 and ?2: the chunk; ?3: the stop check's watch
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const AppendedField &field = m_fields[i];
        const ColumnKind to = info.columns[field.column].kind;
        names += (i ? ", " : "") + quoteIdentifier(info.columns[field.column].name);
        values += i ? ", " : "";
        if (!field.derive && field.from.empty()) {
            selection.fixed.emplace_back(parameter, i);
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
        description->utf8 = m_destination.connection().utf8();
        description->derive = field.derive ? &field.derive : nullptr;
        values += std::string(kAppendedFunction) + "(?" + std::to_string(parameter);
        for (std::size_t place : field.from) {
            description->kinds.push_back(from.columns[place].kind);
            values += ", s." + quoteIdentifier(from.columns[place].name);
        }
        values += ")";
        description->inputs.resize(description->kinds.size());
        selection.computed.emplace_back(parameter++, description.get());
        m_statements.computed.push_back(std::move(description));
    }
    return selection;
}

// The INSERT ... SELECT over a chunk of the source and the savepoint's statements; false, for
// the walk, when the engine lacks something or the statement cannot be made.
bool Append::prepareStatements(const std::string &schema, const Selection &selection)
{
    Connection &connection = m_destination.connection();
    Statements &bulk = m_statements;
    const std::string table = "main." + quoteIdentifier(m_destination.table()->name);
    const std::string sourceTable = schema + "." + quoteIdentifier(m_source.table()->name);
    bulk.sourceTable = sourceTable;
    const std::string stop = std::string(Connection::kStopFunction) + "(s._rowid_, ?3)";
    const std::string chunk = bulk.byRange ? " FROM " + sourceTable
            + " AS s WHERE s._rowid_ BETWEEN ?1 AND ?2 AND " + stop + " ORDER BY s._rowid_"
                                           : " FROM json_each(?1) AS k CROSS JOIN " + sourceTable
            + " AS s ON s._rowid_ = k.value" + " WHERE " + stop;
    const std::pair<Statement *, std::string> statements[] = {
        {&bulk.append,
            "INSERT INTO " + table + " (" + selection.names + ") SELECT " + selection.values
                + chunk},
        {&bulk.savepoint, "SAVEPOINT purgeval_append"},
        {&bulk.rollbackTo, "ROLLBACK TO purgeval_append"},
        {&bulk.release, "RELEASE purgeval_append"},
        // A whole table's chunks may be ranges not counted yet.
        {&bulk.has,
            m_source.wholeTable() ? "SELECT 1 FROM " + sourceTable + " WHERE _rowid_ = ?1" : ""},
    };
    for (const auto &[statement, sql] : statements) {
        if (sql.empty())
            continue;
        *statement = connection.tryPrepare(sql);
        if (!*statement) {
            const int code = sqlite3_extended_errcode(connection.handle());
            if (wholeFileFailure(code))
                failReading(code);
            return false;
        }
    }
    return true;
}

// The fixed values as the columns keep them: one the column refuses, or that cannot be bound,
// is raised by the walk, at the first record. A text is bound without a copy, and adding a value
// may move those before it: the values are bound once all are added.
bool Append::bindValues(const Selection &selection)
{
    const TableInfo &info = *m_destination.table();
    Statements &bulk = m_statements;
    for (const auto &[place, field] : selection.fixed) {
        try {
            bulk.values.push_back(
                convertForColumn(m_fields[field].value, info.columns[m_fields[field].column].kind));
        } catch (const workstation::Error &) {
            return false;
        }
    }
    for (std::size_t i = 0; i < selection.fixed.size(); ++i)
        if (bulk.append.bindValue(selection.fixed[i].first, bulk.values[i]) != SQLITE_OK)
            return false;
    for (const auto &[place, description] : selection.computed)
        if (bulk.append.bindPointer(place, description, kComputedType) != SQLITE_OK)
            return false;
    return true;
}

void Append::failReading(int code)
{
    // The source's file, when reading it alone through the destination's connection fails as
    // well.
    if (&m_source.connection() != &m_destination.connection()
        && !m_statements.sourceTable.empty()) {
        const int sourceCode = readWhole(m_destination.connection(), m_statements.sourceTable);
        if (wholeFileFailure(sourceCode))
            m_source.connection().fail(sourceCode, m_source.tableName());
    }
    m_destination.fail(code);
}

BulkWrite::Chunk Append::writeChunk(std::size_t count)
{
    RecordSet &destination = m_destination;
    RecordSet &source = m_source;
    Connection &connection = destination.connection();
    Statements &bulk = m_statements;
    KeySpan span = source.span(count);
    auto left = [&span] { return BulkWrite::Chunk {span.walked(), false}; };
    if (&source.connection() != &connection && source.connection().inBatch()) {
        if (source.connection().inAtomic())
            return left();
        source.connection().commit(); // the statement reads what the file holds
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
    // A range not counted yet: its first record, read before the batch, may be gone. The
    // look-up reads the source within the batch, as the append does.
    const int found = span.counted ? SQLITE_ROW : lookUp(bulk.has, span.low);
    if (found != SQLITE_ROW && found != SQLITE_DONE)
        failReading(found);
    const bool first = found == SQLITE_ROW;
    for (;;) {
        int bound = SQLITE_OK;
        if (bulk.byRange) {
            bound = bulk.append.bindInteger(1, span.low);
            if (bound == SQLITE_OK)
                bound = bulk.append.bindInteger(2, span.high);
        } else {
            keys = source.keysText(span);
            bound = bulk.append.bindText(1, keys);
        }
        if (bound == SQLITE_OK)
            bound = bulk.append.bindInteger(3, watch ? 1 : 0);
        if (bound != SQLITE_OK)
            return left(); // a list of keys longer than the connection takes: the walk's
        run(bulk.savepoint);
        connection.stopCheckCounts().assign(1, 0);
        int rc = bulk.append.step();
        const int code = sqlite3_extended_errcode(handle);
        bulk.append.reset();
        if (rc == SQLITE_DONE) {
            // A whole table's range not counted yet holds the records appended.
            const std::int64_t appended = sqlite3_changes64(handle);
            if ((span.counted || source.settle(span, appended, first))
                && appended == std::int64_t(span.records())) {
                run(bulk.release);
                break;
            }
            // Source records removed since the set opened: the walk meets them.
            run(bulk.rollbackTo);
            run(bulk.release);
            return left();
        }
        if (sqlite3_get_autocommit(handle) && connection.inBatch())
            destination.fail(code); // the engine abandoned the batch: nothing to append again
        run(bulk.release); // the failed statement appended nothing
        // A stop asked while the statement ran: the records before the one it reached are
        // appended, as the walk appends every record before its stop.
        const Stopped stopped = cutAtStop(connection, source, span);
        if (stopped == Stopped::AtFirst)
            return left();
        if (stopped == Stopped::Cut) {
            watch = false;
            continue;
        }
        // A whole file fails: one record at a time would meet it again, after another wait
        // for the lock.
        if (wholeFileFailure(code))
            failReading(code);
        return left();
    }

    const std::size_t appended = span.records();
    if (TableCounts *written = destination.written())
        written->appended += std::int64_t(appended);
    source.passChunk(span);
    return {appended, true};
}

BulkWrite bulkAppend(RecordSet &destination, RecordSet &source, std::vector<AppendedField> fields)
{
    return BulkWrite(std::make_unique<Append>(destination, source, std::move(fields)));
}

void appendEveryRecord(
    RecordSet &source, RecordSet &destination, const std::vector<AppendedField> &fields)
{
    bulkAppend(destination, source, fields).writeAll();
}

} // namespace purgeval::engine::walks
