/*
 * Walks records in one of two ways: a set with a table keeps a list of row ids and fetches each
 * row when its position is reached, while a set over a running statement steps forward and is read
 * only. Writing goes through a buffer: edit() or addNew() prepares it, setField() converts values
 * into it and marks their columns, and update() writes the marked columns. The constructor and
 * moveNext() both read through loadCurrent(). Prepared statements are cached for the life of the
 * set and freed by close().
 */
#include "data/RecordSet.h"

#include "data/Database.h"
#include "data/Error.h"
#include "data/SqlText.h"

#include <sqlite3.h>

#include <cassert>
#include <cctype>
#include <map>
#include <utility>

namespace purgeval::data {

namespace {

// The stored type of the value decides the result, not the column's declared type; the kind
// matters only for yes/no columns, where a number becomes a Boolean. Both -1 and 1 read as true.
Value readColumn(sqlite3_stmt *statement, int i, ColumnKind kind)
{
    switch (sqlite3_column_type(statement, i)) {
    case SQLITE_NULL:
        return Value::null();
    case SQLITE_INTEGER: {
        std::int64_t number = sqlite3_column_int64(statement, i);
        if (kind == ColumnKind::YesNo)
            return Value(number != 0);
        return Value(number);
    }
    case SQLITE_FLOAT:
        if (kind == ColumnKind::YesNo)
            return Value(sqlite3_column_double(statement, i) != 0);
        return Value(sqlite3_column_double(statement, i));
    default: {
        // The text is fetched before its byte count, because the fetch may convert the value and
        // change its length. The count, not a terminator, ends the string, so embedded zero bytes
        // are kept.
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
        return Value(
            std::string(text ? text : "", std::size_t(sqlite3_column_bytes(statement, i))));
    }
    }
}

// Parameter numbers start at 1, unlike the column numbers of readColumn(). SQLITE_TRANSIENT makes
// SQLite copy the text, so the value need not outlive the call.
int bindValue(sqlite3_stmt *statement, int i, const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null:
        return sqlite3_bind_null(statement, i);
    case Value::Kind::Text:
        return sqlite3_bind_text(
            statement, i, value.text().c_str(), int(value.text().size()), SQLITE_TRANSIENT);
    case Value::Kind::Integer:
        return sqlite3_bind_int64(statement, i, value.integer());
    case Value::Kind::Double:
        return sqlite3_bind_double(statement, i, value.real());
    case Value::Kind::Boolean:
        // True is stored as -1, which readColumn() turns back into true for a yes/no column.
        return sqlite3_bind_int(statement, i, value.boolean() ? -1 : 0);
    }
    return SQLITE_MISUSE;
}

// SQLite reports a failed CHECK by its expression's text, dequoted as a name: a column declared
// CHECK ("Libellé" <> '') is reported as "CHECK constraint failed: Libellé". The column the
// report names, if it names one.
std::optional<std::size_t> checkedColumn(const TableInfo &table, std::string_view message)
{
    constexpr std::string_view prefix = "CHECK constraint failed: ";
    if (!message.starts_with(prefix))
        return std::nullopt;
    // A report that names something other than a column finds nothing here, and update() then
    // takes its general error path.
    return table.find(message.substr(prefix.size()));
}

} // namespace

// Statements of a writable set, kept per set: the fetch of one row and the writes, keyed by
// the fields they write.
struct RecordSet::Statements
{
    // Stays null until first needed; finalizing a null statement is harmless, so the destructor
    // needs no test.
    sqlite3_stmt *fetch = nullptr;
    sqlite3_stmt *remove = nullptr;
    // The key has one flag per table column: writing the first and third of three columns uses the
    // statement under {true, false, true}. Records that change the same columns share one prepared
    // statement.
    std::map<std::vector<bool>, sqlite3_stmt *> updates;
    std::map<std::vector<bool>, sqlite3_stmt *> inserts;

    ~Statements()
    {
        sqlite3_finalize(fetch);
        sqlite3_finalize(remove);
        for (auto &[key, statement] : updates)
            sqlite3_finalize(statement);
        for (auto &[key, statement] : inserts)
            sqlite3_finalize(statement);
    }
};

RecordSet::RecordSet(Database &database, const TableInfo *table, sqlite3_stmt *stream,
    std::vector<std::int64_t> keys)
    : m_database(&database), m_table(table), m_stream(stream), m_keys(std::move(keys))
{
    if (m_stream) {
        for (int i = 0; i < sqlite3_column_count(m_stream); ++i)
            m_streamColumns.emplace_back(sqlite3_column_name(m_stream, i));
    }
    // A new set stands on its first record at once, or at its end when there is none; no
    // moveNext() is needed before the first read.
    loadCurrent();
}

RecordSet::RecordSet(RecordSet &&other) noexcept
{
    *this = std::move(other);
}

RecordSet &RecordSet::operator=(RecordSet &&other) noexcept
{
    if (this == &other)
        return *this;
    // The statements this set already owns are finalized before their pointers are overwritten.
    close();
    m_database = other.m_database;
    m_table = other.m_table;
    // Leaves null behind, so that only one of the two sets finalizes the stream.
    m_stream = std::exchange(other.m_stream, nullptr);
    m_streamDone = other.m_streamDone;
    m_streamColumns = std::move(other.m_streamColumns);
    m_keys = std::move(other.m_keys);
    m_position = other.m_position;
    m_loaded = other.m_loaded;
    m_deleted = other.m_deleted;
    m_current = std::move(other.m_current);
    m_mode = other.m_mode;
    m_buffer = std::move(other.m_buffer);
    m_dirty = std::move(other.m_dirty);
    m_statements = std::move(other.m_statements);
    other.m_database = nullptr;
    other.m_table = nullptr;
    return *this;
}

RecordSet::~RecordSet()
{
    close();
}

// May be called more than once, and the destructor calls it again. With no keys left and the
// stream marked done, a closed set of either sort reports that it is at its end.
void RecordSet::close()
{
    sqlite3_finalize(m_stream);
    m_stream = nullptr;
    m_statements.reset();
    m_keys.clear();
    m_current.clear();
    m_streamDone = true;
    m_mode = Mode::None;
}

const std::string &RecordSet::tableName() const
{
    // The function returns a reference, so the empty name for a set without a table has to outlive
    // the call.
    static const std::string none;
    return m_table ? m_table->name : none;
}

bool RecordSet::atEnd() const
{
    if (m_table)
        return m_position >= m_keys.size();
    return m_streamDone;
}

void RecordSet::fail(int code, std::string_view field)
{
    m_database->fail(code, tableName(), std::string(field), position());
}

// Afterwards m_loaded tells whether m_current holds a record. It stays false both past the end and
// for a row that has gone; m_deleted separates the two, which lets the callers choose their error
// text.
void RecordSet::loadCurrent()
{
    m_loaded = false;
    m_deleted = false;
    if (m_stream) {
        int rc = sqlite3_step(m_stream);
        if (rc == SQLITE_DONE) {
            m_streamDone = true;
            return;
        }
        if (rc != SQLITE_ROW)
            fail(sqlite3_extended_errcode(m_database->handle()));
        m_current.clear();
        for (int i = 0; i < int(m_streamColumns.size()); ++i) {
            // SQLite gives no declared type for a computed column such as COUNT(*); its value is
            // then kept as stored.
            const char *declared = sqlite3_column_decltype(m_stream, i);
            m_current.push_back(
                readColumn(m_stream, i, declared ? columnKindOf(declared) : ColumnKind::AsStored));
        }
        m_loaded = true;
        return;
    }
    if (!m_table || atEnd())
        return;
    if (!m_statements)
        m_statements = std::make_unique<Statements>();
    Statements &statements = *m_statements;
    // Prepared once per set, then bound to a new row id for each record.
    if (!statements.fetch)
        statements.fetch = m_database->prepare(
            "SELECT * FROM " + quoteIdentifier(m_table->name) + " WHERE _rowid_ = ?",
            m_table->name);
    sqlite3_stmt *fetch = statements.fetch;
    sqlite3_bind_int64(fetch, 1, m_keys[m_position]);
    int rc = sqlite3_step(fetch);
    m_current.clear();
    if (rc == SQLITE_ROW) {
        // Values are placed by index, so the order of SELECT * must be that of m_table->columns.
        for (std::size_t i = 0; i < m_table->columns.size(); ++i)
            m_current.push_back(readColumn(fetch, int(i), m_table->columns[i].kind));
        m_loaded = true;
    } else if (rc == SQLITE_DONE) {
        m_deleted = true; // removed since the set was opened
    }
    // Reset comes before the possible throw, so the cached statement does not stay in the middle
    // of a read and can be bound again.
    sqlite3_reset(fetch);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
}

void RecordSet::moveNext()
{
    if (atEnd())
        throw Error("Aucun enregistrement en cours").inFile(m_database->windowsPath());
    // Changes made since edit() or addNew() and not written by update() are dropped here.
    m_mode = Mode::None;
    ++m_position;
    loadCurrent();
}

// Throws when the name is not found, so callers may use the result without testing it. A set
// without a table gives no column for writing, whatever the name.
std::optional<std::size_t> RecordSet::column(std::string_view name, bool forWrite)
{
    if (m_table) {
        if (auto index = m_table->find(name))
            return index;
    } else if (!forWrite) {
        // An exact match is sought in all columns before case is ignored: with "nom" and "Nom" in
        // the result, asking for "Nom" gives the second.
        for (std::size_t i = 0; i < m_streamColumns.size(); ++i)
            if (m_streamColumns[i] == name)
                return i;
        for (std::size_t i = 0; i < m_streamColumns.size(); ++i)
            if (equalsNoCase(m_streamColumns[i], name))
                return i;
    }
    Error error("Élément non trouvé dans cette collection");
    error.inFile(m_database->windowsPath()).inField(std::string(name));
    if (m_table)
        error.inTable(m_table->name);
    if (!atEnd())
        error.atRow(position());
    throw error;
}

Value RecordSet::field(std::string_view name)
{
    std::size_t index = *column(name, false);
    // During an edit the buffer answers, so a value just set is read back before update(). After
    // addNew(), a field not yet set reads as Null.
    if (m_mode != Mode::None)
        return m_buffer[index];
    if (atEnd() || !m_loaded)
        throw Error(m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(m_database->windowsPath())
            .inTable(tableName())
            .inField(std::string(name));
    return m_current[index];
}

void RecordSet::edit()
{
    if (!m_table)
        throw Error("Impossible de modifier ce jeu d'enregistrements : il est en lecture seule")
            .inFile(m_database->windowsPath());
    if (atEnd() || !m_loaded)
        throw Error(m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(m_database->windowsPath())
            .inTable(tableName());
    m_mode = Mode::Edit;
    // Starts from the current record with no column marked. A second edit() before update()
    // therefore discards the changes made so far.
    m_buffer = m_current;
    m_dirty.assign(m_table->columns.size(), false);
}

void RecordSet::addNew()
{
    if (!m_table)
        throw Error("Impossible d'ajouter à ce jeu d'enregistrements : il est en lecture seule")
            .inFile(m_database->windowsPath());
    // No current record is needed, so this also works on an empty set or past its end.
    m_mode = Mode::AddNew;
    // The Nulls serve only for reading back; update() leaves unmarked columns out of the INSERT,
    // and the table's own defaults apply to them.
    m_buffer.assign(m_table->columns.size(), Value::null());
    m_dirty.assign(m_table->columns.size(), false);
}

void RecordSet::setField(std::string_view name, const Value &value)
{
    std::size_t index = *column(name, true);
    if (m_mode == Mode::None)
        throw Error("Mise à jour sans Edit ni AddNew")
            .inFile(m_database->windowsPath())
            .inTable(tableName())
            .inField(std::string(name));
    try {
        // A value that cannot be converted throws here, before the buffer or the mark changes, and
        // the edit stays open.
        m_buffer[index] = convertForColumn(value, m_table->columns[index].kind);
    } catch (Error &error) {
        error.inFile(m_database->windowsPath())
            .inTable(m_table->name)
            .inField(m_table->columns[index].name);
        if (m_mode == Mode::Edit)
            error.atRow(position());
        throw;
    }
    // Marked even when the new value equals the old one, so update() will write the column.
    m_dirty[index] = true;
}

void RecordSet::update()
{
    if (m_mode == Mode::None)
        throw Error("Mise à jour sans Edit ni AddNew")
            .inFile(m_database->windowsPath())
            .inTable(tableName());
    Mode mode = m_mode;
    // Cleared before anything can fail: after an error in the write, the caller must start again
    // with edit() or addNew().
    m_mode = Mode::None;
    bool any = false;
    for (bool dirty : m_dirty)
        any = any || dirty;
    // This holds for an edit only; a new record with no field set is still inserted.
    if (mode == Mode::Edit && !any)
        return; // rewriting a record unchanged leaves the file as it is

    if (!m_statements)
        m_statements = std::make_unique<Statements>();
    Statements &statements = *m_statements;
    auto &cache = mode == Mode::Edit ? statements.updates : statements.inserts;
    // A reference into the map, null on first use, so the statement prepared below is stored in
    // the cache by the assignment.
    sqlite3_stmt *&statement = cache[m_dirty];
    if (!statement) {
        std::string sql;
        if (mode == Mode::Edit) {
            // With columns A and C marked in table T, this builds UPDATE T SET A = ?, C = ? WHERE
            // _rowid_ = ?, with the names quoted.
            sql = "UPDATE " + quoteIdentifier(m_table->name) + " SET ";
            bool first = true;
            for (std::size_t i = 0; i < m_dirty.size(); ++i)
                if (m_dirty[i]) {
                    sql += (first ? "" : ", ") + quoteIdentifier(m_table->columns[i].name) + " = ?";
                    first = false;
                }
            sql += " WHERE _rowid_ = ?";
        } else {
            std::string names, marks;
            for (std::size_t i = 0; i < m_dirty.size(); ++i)
                if (m_dirty[i]) {
                    names +=
                        (names.empty() ? "" : ", ") + quoteIdentifier(m_table->columns[i].name);
                    marks += marks.empty() ? "?" : ", ?";
                }
            // SQL does not accept an empty column list, hence the separate form for a record with
            // no field set.
            sql = names.empty()
                ? "INSERT INTO " + quoteIdentifier(m_table->name) + " DEFAULT VALUES"
                : "INSERT INTO " + quoteIdentifier(m_table->name) + " (" + names + ") VALUES ("
                    + marks + ")";
        }
        statement = m_database->prepare(sql, m_table->name);
    }
    // Values are bound in the column order used to build the SQL. With two marked columns they
    // take parameters 1 and 2, and the row id of an edit takes 3.
    int parameter = 1;
    for (std::size_t i = 0; i < m_dirty.size(); ++i)
        if (m_dirty[i])
            bindValue(statement, parameter++, m_buffer[i]);
    if (mode == Mode::Edit)
        sqlite3_bind_int64(statement, parameter, m_keys[m_position]);

    m_database->beginWrite();
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
        int code = sqlite3_extended_errcode(m_database->handle());
        auto checked = code == SQLITE_CONSTRAINT_CHECK
            ? checkedColumn(*m_table, sqlite3_errmsg(m_database->handle()))
            : std::nullopt;
        // The field is named only if this write set it. A failed check on another column is
        // reported by the general path below.
        if (checked && m_dirty[*checked]) {
            // Jet's own words for a text column that does not allow zero-length text.
            const Value &written = m_buffer[*checked];
            Error error(written.isText() && written.text().empty()
                    ? "Le champ ne peut pas être une chaîne de longueur nulle"
                    : "Valeur interdite par la règle de validation");
            error.inFile(m_database->windowsPath())
                .inTable(m_table->name)
                .inField(m_table->columns[*checked].name);
            if (mode == Mode::Edit)
                error.atRow(position());
            throw error;
        }
        if (mode == Mode::Edit)
            fail(sqlite3_extended_errcode(m_database->handle()));
        m_database->fail(sqlite3_extended_errcode(m_database->handle()), m_table->name);
    }
    // The set then shows the written values without fetching the row again. An added record does
    // not join m_keys, so this set will not visit it.
    if (mode == Mode::Edit)
        m_current = m_buffer;
    m_database->recordWritten();
}

void RecordSet::deleteRow()
{
    if (!m_table || atEnd() || !m_loaded)
        throw Error("Aucun enregistrement en cours")
            .inFile(m_database->windowsPath())
            .inTable(tableName());
    if (!m_statements)
        m_statements = std::make_unique<Statements>();
    Statements &statements = *m_statements;
    if (!statements.remove)
        statements.remove = m_database->prepare(
            "DELETE FROM " + quoteIdentifier(m_table->name) + " WHERE _rowid_ = ?", m_table->name);
    sqlite3_bind_int64(statements.remove, 1, m_keys[m_position]);
    m_database->beginWrite();
    int rc = sqlite3_step(statements.remove);
    sqlite3_reset(statements.remove);
    if (rc != SQLITE_DONE)
        fail(sqlite3_extended_errcode(m_database->handle()));
    // A pending edit of the deleted row is dropped. The position and the key list stay as they
    // are, so the caller still needs moveNext() to go on; until then field() and edit() report a
    // deleted record.
    m_mode = Mode::None;
    m_loaded = false;
    m_deleted = true;
    m_database->recordWritten();
}

} // namespace purgeval::data
