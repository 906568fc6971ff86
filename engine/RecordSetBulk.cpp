// Two set-based writes of a record set, beside fill and assign: the deletion of the records
// whose field holds a text, and the append of one record per record of another set, from its
// file or another one. Each leaves the files, the report and the sets where the walk record by
// record would leave them, and leaves to that walk whatever its statement cannot give.

#include "StatementValues.h"
#include "engine/Database.h"
#include "engine/RecordSet.h"
#include "engine/SqlText.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <functional>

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

// Reads every page of a table (count(*) visits them all): SQLITE_OK, or the error met.
int readWhole(sqlite3 *handle, const std::string &table)
{
    const std::string sql = "SELECT count(*) FROM " + table;
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &statement, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    const int code = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(handle);
    sqlite3_finalize(statement);
    return code;
}

bool ascending(const std::vector<std::int64_t> &keys)
{
    return std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<std::int64_t>())
        == keys.end();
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

// The declared types of a table's columns, in order.
std::vector<std::string> declaredTypes(Database &database, const TableInfo &table)
{
    std::vector<std::string> types;
    sqlite3_stmt *statement = database.prepare("SELECT type FROM pragma_table_info(?1)");
    sqlite3_bind_text(statement, 1, table.name.c_str(), int(table.name.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char *type = sqlite3_column_text(statement, 0);
        types.emplace_back(type ? reinterpret_cast<const char *>(type) : "");
    }
    const int code = sqlite3_extended_errcode(database.handle());
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        database.fail(code, table.name);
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

// The statements of the two writes, prepared at their first call.
struct RecordSet::BulkStatements
{
    // deleteContaining: the count of the chunk's rows and whether one is to be deleted, the
    // deletion and its savepoint; the text searched, as bytes.
    sqlite3_stmt *deleteCount = nullptr;
    sqlite3_stmt *deleteRows = nullptr;
    sqlite3_stmt *deleteSavepoint = nullptr;
    sqlite3_stmt *deleteRollbackTo = nullptr;
    sqlite3_stmt *deleteRelease = nullptr;
    std::string deleteText;
    bool deleteByRange = false;
    bool deleteAsBlob = false; // the text is searched as a blob
    bool deleted = false; // a chunk deleted records: the file's backup is taken
    bool deletePrepared = false;
    bool deletePossible = false;

    // appendFrom: the INSERT ... SELECT within a savepoint of its own; the parameter of each
    // fixed value (fields without from nor derive) and its value as the column keeps it; each
    // computed field's description, bound by address.
    sqlite3_stmt *appendRows = nullptr;
    sqlite3_stmt *savepoint = nullptr;
    sqlite3_stmt *rollbackTo = nullptr;
    sqlite3_stmt *release = nullptr;
    std::vector<std::pair<int, std::size_t>> fixed; // parameter, field
    std::vector<Value> fixedValues;
    struct ComputedField
    {
        std::unique_ptr<Computed> computed;
        std::size_t field = 0;
        int parameter = 0;
    };
    std::vector<ComputedField> computed;
    const Database *sourceDatabase = nullptr;
    const TableInfo *sourceTable = nullptr;
    std::string sourceTableName; // as the statements name it, its schema first
    std::size_t appendFields = 0;
    bool appendByRange = false;
    bool appendPrepared = false;
    bool appendPossible = false;

    BulkStatements() = default;
    BulkStatements(const BulkStatements &) = delete;
    BulkStatements &operator=(const BulkStatements &) = delete;
    ~BulkStatements()
    {
        sqlite3_finalize(deleteCount);
        sqlite3_finalize(deleteRows);
        sqlite3_finalize(deleteSavepoint);
        sqlite3_finalize(deleteRollbackTo);
        sqlite3_finalize(deleteRelease);
        sqlite3_finalize(appendRows);
        sqlite3_finalize(savepoint);
        sqlite3_finalize(rollbackTo);
        sqlite3_finalize(release);
    }
};

// kAppendedFunction(field, v1, ..., vn): reads each value as the source set's field reads it,
// derives the field's value, converts it as setField converts it. What the walk would refuse
// (derive throws, the column refuses the value) fails the statement, which leaves the records
// to the walk.
void Database::appendedFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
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

std::optional<std::string> Database::readingSchema(Database &source)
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
    sqlite3_stmt *attach = nullptr;
    const std::string sql = "ATTACH ?1 AS " + schema;
    const std::string uri = fileUri(source.file()) + "?mode=ro";
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &attach, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(attach, 1, uri.c_str(), int(uri.size()), SQLITE_STATIC);
        rc = sqlite3_step(attach);
    }
    const int code = sqlite3_extended_errcode(m_db);
    sqlite3_finalize(attach);
    // The source cannot be read (an I/O error, locked, damaged): its own error. Any other
    // refusal leaves the copy to the walk record by record.
    if (rc != SQLITE_DONE && wholeFileFailure(code) && (code & 0xFF) != SQLITE_FULL)
        source.fail(code, {});
    if (rc != SQLITE_DONE)
        return std::nullopt;
    m_attached.emplace_back(source.file(), schema);
    return schema;
}

void Database::detachSources()
{
    while (!m_attached.empty()) {
        const std::string sql = "DETACH " + m_attached.back().second;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return; // still in use: detached when the connection closes
        m_attached.pop_back();
    }
}

// The deletion is one statement over a chunk of the set's records, as fill's and assign's (a
// range of row ids when the keys ascend, else the JSON array of the keys):
//   DELETE FROM table WHERE chunk AND stop check AND the field holds the text
// whose stop check, called for every row of the chunk, counts them: the chunk holds exactly
// the set's records when they are as many (rows are only ever added past the largest row id,
// unless a program sets one itself); otherwise what it deleted is undone, within a savepoint
// of its own, and the records are left to the walk. A field holds the text as the walk finds
// it in the text it reads: a text or a blob, searched byte for byte, never a number.
//
// Until the set first deletes, a count of the chunk's rows and whether one holds the text comes
// first: nothing is written (no batch begun, no backup taken) where no record holds it, as in
// the walk.
bool RecordSet::prepareDelete(std::size_t column, std::string_view text)
{
    if (!m_bulk)
        m_bulk = std::make_shared<BulkStatements>();
    BulkStatements &bulk = *m_bulk;
    if (bulk.deletePrepared)
        return bulk.deletePossible;
    bulk.deletePrepared = true;
    // The walk reads the text of a file in another encoding as UTF-8: its bytes are not those
    // stored.
    if (column >= m_table->columns.size() || !m_database->utf8())
        return false;
    bulk.deleteText = std::string(text);
    bulk.deleteByRange = ascending(m_keys);
    const std::string name = quoteIdentifier(m_table->columns[column].name);
    // Between texts, instr tries each character's first byte in turn: the same places as a
    // search byte for byte, but for a text that starts within a character (not UTF-8 then).
    const bool withinCharacter =
        !text.empty() && (static_cast<unsigned char>(text[0]) & 0xC0) == 0x80;
    bulk.deleteAsBlob = withinCharacter;
    const std::string haystack = withinCharacter ? "CAST(" + name + " AS BLOB)" : name;
    const std::string holds =
        "instr(" + haystack + ", ?4) > 0 AND typeof(" + name + ") IN ('text', 'blob')";
    const std::string table = quoteIdentifier(m_table->name);
    const std::string chunk = bulk.deleteByRange ? "_rowid_ BETWEEN ?1 AND ?2"
                                                 : "_rowid_ IN (SELECT value FROM json_each(?1))";
    try {
        bulk.deleteCount = m_database->prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
                + " WHERE " + chunk + " AND " + holds + ") FROM " + table + " WHERE " + chunk,
            m_table->name);
        bulk.deleteRows = m_database->prepare("DELETE FROM " + table + " WHERE " + chunk + " AND "
                + std::string(Database::kStopFunction) + "(_rowid_, ?3, 1) AND " + holds,
            m_table->name);
        bulk.deleteSavepoint = m_database->prepare("SAVEPOINT purgeval_delete");
        bulk.deleteRollbackTo = m_database->prepare("ROLLBACK TO purgeval_delete");
        bulk.deleteRelease = m_database->prepare("RELEASE purgeval_delete");
    } catch (const Error &error) {
        if (error.wholeFile())
            throw;
        return false; // an engine without its JSON functions: the walk deletes record by record
    }
    for (sqlite3_stmt *statement : {bulk.deleteCount, bulk.deleteRows}) {
        if (bulk.deleteAsBlob)
            sqlite3_bind_blob(
                statement, 4, bulk.deleteText.data(), int(bulk.deleteText.size()), SQLITE_STATIC);
        else
            sqlite3_bind_text(
                statement, 4, bulk.deleteText.data(), int(bulk.deleteText.size()), SQLITE_STATIC);
    }
    bulk.deletePossible = true;
    return true;
}

RecordSet::FillResult RecordSet::deleteContaining(
    std::size_t column, std::string_view text, std::size_t count)
{
    checkChunkStart();
    const std::size_t first = m_position;
    std::size_t last = chunkEnd(count);
    FillResult result {last - first + 1, false};
    if (!prepareDelete(column, text))
        return result;
    BulkStatements &bulk = *m_bulk;
    sqlite3 *handle = m_database->handle();
    std::string keys;
    auto bind = [&](sqlite3_stmt *statement) {
        if (bulk.deleteByRange) {
            sqlite3_bind_int64(statement, 1, m_keys[first]);
            sqlite3_bind_int64(statement, 2, m_keys[last]);
        } else {
            keys = keysOf(first, last);
            sqlite3_bind_text(statement, 1, keys.c_str(), int(keys.size()), SQLITE_STATIC);
        }
    };
    auto run = [this, handle](sqlite3_stmt *statement) {
        int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE)
            fail(sqlite3_extended_errcode(handle));
    };

    bool any = true;
    if (!bulk.deleted) {
        bind(bulk.deleteCount);
        int rc = sqlite3_step(bulk.deleteCount);
        if (rc != SQLITE_ROW) {
            int code = sqlite3_extended_errcode(handle);
            sqlite3_reset(bulk.deleteCount);
            fail(code);
        }
        const std::int64_t rows = sqlite3_column_int64(bulk.deleteCount, 0);
        any = sqlite3_column_int(bulk.deleteCount, 1) != 0;
        sqlite3_reset(bulk.deleteCount);
        if (rows != std::int64_t(last - first + 1))
            return result; // records removed or added since the set opened
    }
    std::int64_t deleted = 0;
    bool watch = true;
    while (any) {
        bind(bulk.deleteRows);
        sqlite3_bind_int(bulk.deleteRows, 3, watch ? 1 : 0);
        m_database->beginWrite();
        run(bulk.deleteSavepoint);
        std::vector<std::int64_t> &visited = m_database->stopCheckCounts();
        visited.assign(2, 0);
        int rc = sqlite3_step(bulk.deleteRows);
        const int code = sqlite3_extended_errcode(handle);
        sqlite3_reset(bulk.deleteRows);
        if (rc == SQLITE_DONE) {
            if (visited[0] == std::int64_t(last - first + 1)) {
                deleted = sqlite3_changes64(handle);
                run(bulk.deleteRelease);
                bulk.deleted = bulk.deleted || deleted > 0;
                break;
            }
            run(bulk.deleteRollbackTo); // records removed since the set opened
            run(bulk.deleteRelease);
            return result;
        }
        if (sqlite3_get_autocommit(handle) && m_database->inBatch())
            fail(code); // the engine abandoned the batch: there is nothing to write again
        run(bulk.deleteRelease); // the failed statement deleted nothing
        if (auto stop = m_database->takeStopRow()) {
            // The user asked to stop while the statement ran: the records before the one it
            // reached are walked, as the walk deletes every record before its stop.
            auto begin = m_keys.begin() + std::ptrdiff_t(first);
            auto end = m_keys.begin() + std::ptrdiff_t(last) + 1;
            auto reached = bulk.deleteByRange ? std::lower_bound(begin, end, *stop)
                                              : std::find(begin, end, *stop);
            if (reached == begin) {
                reportBoundary();
                return result;
            }
            last = std::size_t(reached - m_keys.begin()) - 1;
            watch = false;
            continue;
        }
        // The whole file fails: one record at a time would meet it again, after another wait
        // for the lock.
        if (wholeFileFailure(code))
            fail(code);
        loadCurrent(true);
        return result;
    }
    countRead(); // the first
    if (m_counts) {
        m_counts->read += std::int64_t(last - first);
        m_written->deleted += deleted;
    }
    m_position = last + 1;
    m_database->recordBoundary();
    reportBoundary();
    loadCurrent();
    return {last - first + 1, true};
}

void RecordSet::appendOne(RecordSet &source, const std::vector<AppendedField> &fields)
{
    addNew();
    std::vector<Value> inputs;
    for (const AppendedField &field : fields) {
        if (!field.derive) {
            setFieldAt(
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
            error.inFile(source.m_database->windowsPath())
                .inTable(source.tableName())
                .atRow(source.position());
            throw;
        }
        setFieldAt(field.column, value);
    }
    update();
}

// An append is one statement on this set's connection over a chunk of the source's records,
// read through the source file's schema there,
//   INSERT INTO table (columns) SELECT values FROM source WHERE chunk AND stop check
// in the source walk's order, so that the records get the row ids the walk gives them: the
// range of the chunk's row ids when the source's keys ascend, else the JSON array of its keys,
// whose elements json_each gives in their order, the outer loop of the CROSS JOIN. A value is
// a bound parameter (a fixed value), the text of a text column copied into a text column (a
// blob read as text, as the walk reads it), or kAppendedFunction over the source fields.
//
// The chunk holds exactly the source set's records when the statement appends as many rows as
// they are (the keys are row ids, each once); otherwise what it appended is undone, within a
// savepoint of its own, and the records are left to the walk. Counting the rows first would
// read every one of them once more.
bool RecordSet::prepareAppend(RecordSet &source, const std::vector<AppendedField> &fields)
{
    if (!m_bulk)
        m_bulk = std::make_shared<BulkStatements>();
    BulkStatements &bulk = *m_bulk;
    if (bulk.appendPrepared)
        return bulk.appendPossible && bulk.sourceDatabase == source.m_database
            && bulk.sourceTable == source.m_table && bulk.appendFields == fields.size();
    bulk.appendPrepared = true;
    bulk.sourceDatabase = source.m_database;
    bulk.sourceTable = source.m_table;
    bulk.appendFields = fields.size();
    if (!source.m_table || fields.empty())
        return false;
    const TableInfo &from = *source.m_table;
    std::vector<bool> seen(m_table->columns.size(), false);
    for (const AppendedField &field : fields) {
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
    std::optional<std::string> schema = m_database->readingSchema(*source.m_database);
    if (!schema)
        return false;
    const std::vector<std::string> types = declaredTypes(*source.m_database, from);
    bulk.appendByRange = ascending(source.m_keys);

    std::string names, values;
    int parameter = 4; // ?1 and ?2: the chunk; ?3: the stop check's watch
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const AppendedField &field = fields[i];
        const ColumnKind to = m_table->columns[field.column].kind;
        names += (i ? ", " : "") + quoteIdentifier(m_table->columns[field.column].name);
        values += i ? ", " : "";
        if (!field.derive && field.from.empty()) {
            bulk.fixed.emplace_back(parameter, i);
            values += "?" + std::to_string(parameter++);
            continue;
        }
        if (!field.derive && from.columns[field.from[0]].kind == ColumnKind::Text
            && to == ColumnKind::Text && field.from[0] < types.size()
            && textAffinity(types[field.from[0]])) {
            values += "CAST(s." + quoteIdentifier(from.columns[field.from[0]].name) + " AS TEXT)";
            continue;
        }
        auto computed = std::make_unique<Computed>();
        computed->to = to;
        computed->utf8 = m_database->utf8();
        values += std::string(Database::kAppendedFunction) + "(?" + std::to_string(parameter);
        for (std::size_t place : field.from) {
            computed->kinds.push_back(from.columns[place].kind);
            values += ", s." + quoteIdentifier(from.columns[place].name);
        }
        values += ")";
        computed->inputs.resize(computed->kinds.size());
        bulk.computed.push_back({std::move(computed), i, parameter++});
    }
    const std::string table = "main." + quoteIdentifier(m_table->name);
    const std::string sourceTable = *schema + "." + quoteIdentifier(from.name);
    bulk.sourceTableName = sourceTable;
    const std::string stop = std::string(Database::kStopFunction) + "(s._rowid_, ?3)";
    const std::string select = bulk.appendByRange ? " FROM " + sourceTable
            + " AS s WHERE s._rowid_ BETWEEN ?1 AND ?2 AND " + stop + " ORDER BY s._rowid_"
                                                  : " FROM json_each(?1) AS k CROSS JOIN "
            + sourceTable + " AS s ON s._rowid_ = k.value" + " WHERE " + stop;
    const std::pair<sqlite3_stmt **, std::string> statements[] = {
        {&bulk.appendRows, "INSERT INTO " + table + " (" + names + ") SELECT " + values + select},
        {&bulk.savepoint, "SAVEPOINT purgeval_append"},
        {&bulk.rollbackTo, "ROLLBACK TO purgeval_append"},
        {&bulk.release, "RELEASE purgeval_append"},
    };
    for (const auto &[statement, sql] : statements) {
        if (sqlite3_prepare_v2(
                m_database->handle(), sql.c_str(), int(sql.size()), statement, nullptr)
            != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(m_database->handle());
            if (wholeFileFailure(code))
                failReading(source, code);
            return false; // what the engine lacks or the statement cannot do: the walk
        }
    }
    for (const BulkStatements::ComputedField &computed : bulk.computed)
        sqlite3_bind_pointer(
            bulk.appendRows, computed.parameter, computed.computed.get(), kComputedType, nullptr);
    bulk.appendPossible = true;
    return true;
}

void RecordSet::failReading(RecordSet &source, int code)
{
    // The source's file, when reading it alone through this connection fails as well.
    if (source.m_database != m_database && m_bulk && !m_bulk->sourceTableName.empty()) {
        const int sourceCode = readWhole(m_database->handle(), m_bulk->sourceTableName);
        if (wholeFileFailure(sourceCode))
            source.m_database->fail(sourceCode, source.tableName());
    }
    m_database->fail(code, tableName());
}

RecordSet::FillResult RecordSet::appendFrom(
    RecordSet &source, const std::vector<AppendedField> &fields, std::size_t count)
{
    if (!m_table || m_mode != Mode::None)
        throw Error("Impossible d'ajouter à ce jeu d'enregistrements")
            .inFile(m_database->windowsPath())
            .inTable(tableName());
    if (!source.m_table && !source.atEnd()) // a set only read streams its records: the walk
        return {std::max<std::size_t>(count, 1), false};
    source.checkChunkStart();
    const std::size_t first = source.m_position;
    std::size_t last = source.chunkEnd(count);
    FillResult result {last - first + 1, false};
    if (!prepareAppend(source, fields))
        return result;
    BulkStatements &bulk = *m_bulk;

    // Each call's own fixed values and functions.
    bulk.fixedValues.clear();
    for (const auto &[parameter, field] : bulk.fixed) {
        try {
            bulk.fixedValues.push_back(
                convertForColumn(fields[field].value, m_table->columns[fields[field].column].kind));
        } catch (const Error &) {
            return result; // raised by the walk, at the first record
        }
    }
    for (std::size_t i = 0; i < bulk.fixed.size(); ++i)
        bindValue(bulk.appendRows, bulk.fixed[i].first, bulk.fixedValues[i]);
    for (BulkStatements::ComputedField &computed : bulk.computed)
        computed.computed->derive =
            fields[computed.field].derive ? &fields[computed.field].derive : nullptr;
    if (source.m_database != m_database && source.m_database->inBatch()) {
        if (source.m_database->inAtomic())
            return result;
        source.m_database->commit(); // the statement reads what the file holds
    }

    sqlite3 *handle = m_database->handle();
    // Runs one of the savepoint's statements; a failure fails the whole batch.
    auto run = [this, handle](sqlite3_stmt *statement) {
        int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE)
            fail(sqlite3_extended_errcode(handle));
    };
    bool watch = true;
    std::string keys;
    m_database->beginWrite(/*appending=*/true);
    for (;;) {
        if (bulk.appendByRange) {
            sqlite3_bind_int64(bulk.appendRows, 1, source.m_keys[first]);
            sqlite3_bind_int64(bulk.appendRows, 2, source.m_keys[last]);
        } else {
            keys = source.keysOf(first, last);
            sqlite3_bind_text(bulk.appendRows, 1, keys.c_str(), int(keys.size()), SQLITE_STATIC);
        }
        sqlite3_bind_int(bulk.appendRows, 3, watch ? 1 : 0);
        run(bulk.savepoint);
        m_database->stopCheckCounts().assign(1, 0);
        int rc = sqlite3_step(bulk.appendRows);
        const int code = sqlite3_extended_errcode(handle);
        sqlite3_reset(bulk.appendRows);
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
        if (sqlite3_get_autocommit(handle) && m_database->inBatch())
            fail(code); // the engine abandoned the batch: there is nothing to append again
        run(bulk.release); // the failed statement appended nothing
        if (auto stop = m_database->takeStopRow()) {
            // The user asked to stop while the statement ran: the records before the one it
            // reached are appended, as the walk appends every record before its stop.
            auto begin = source.m_keys.begin() + std::ptrdiff_t(first);
            auto end = source.m_keys.begin() + std::ptrdiff_t(last) + 1;
            auto reached = bulk.appendByRange ? std::lower_bound(begin, end, *stop)
                                              : std::find(begin, end, *stop);
            if (reached == begin) {
                source.reportBoundary();
                return result;
            }
            last = std::size_t(reached - source.m_keys.begin()) - 1;
            watch = false;
            continue;
        }
        // A whole file fails: one record at a time would meet it again, after another wait
        // for the lock.
        if (wholeFileFailure(code))
            failReading(source, code);
        return result;
    }

    const std::size_t appended = last - first + 1;
    source.countRead(); // the first
    if (source.m_counts)
        source.m_counts->read += std::int64_t(appended - 1);
    if (m_written)
        m_written->appended += std::int64_t(appended);
    source.m_position = last + 1;
    m_database->recordBoundary();
    source.reportBoundary();
    source.loadCurrent();
    return {appended, true};
}

} // namespace purgeval::data
