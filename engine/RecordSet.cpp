#include "engine/RecordSet.h"

#include "StatementValues.h"
#include "engine/Database.h"
#include "engine/SqlText.h"
#include "workstation/Characters.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <functional>
#include <utility>

namespace purgeval::data {

namespace {

// Whether writing after stores exactly what before, read from the file, is: the same kind and
// the same value (a decimal to the bit).
bool sameStored(const Value &before, const Value &after)
{
    if (before.kind() != after.kind())
        return false;
    if (before.kind() == Value::Kind::Double) {
        double a = before.real(), b = after.real();
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    return before == after;
}

// SQLite reports a failed CHECK by its expression's text, dequoted as a name: a column declared
// CHECK ("Libellé" <> '') is reported as "CHECK constraint failed: Libellé". The column the
// report names, if it names one.
std::optional<std::size_t> checkedColumn(const TableInfo &table, std::string_view message)
{
    constexpr std::string_view prefix = "CHECK constraint failed: ";
    if (!message.starts_with(prefix))
        return std::nullopt;
    return table.find(message.substr(prefix.size()));
}

} // namespace

// What a writable set keeps: its statements, the cursor along its keyset, and where the last
// field was found.
//
// Keys in ascending order (a table walked by its row ids, or most selects) are read through one
// cursor, SELECT ... WHERE _rowid_ >= key ORDER BY _rowid_, which steps from one record to the
// next instead of seeking each. Within a batch the file's write lock keeps other programs out,
// so the cursor stays positioned from one record to the next as long as the only write on the
// connection is the set's own write of the record it stands on (what SQLite guarantees for a
// statement stepping along a table). Anything else (a new batch, a write by another set, a key
// the cursor has stepped past) makes the set seek the key afresh. Outside a batch the cursor is
// reset once the record is read, so that it holds no lock.
//
// The set reads from the file only the columns the job uses: every column of the first record,
// then those the job read or wrote in it (every column when that is half of them or more). A
// column used later for the first time is added, and the current record read again. The
// columns written are read too: the report counts the values a write changes, and a write that
// changes nothing (every value set is the one stored, read in this batch) is not made.
//
// An Edit is written by one of three kinds of statement:
// - when the whole record was read within the current batch and nothing but this set has
//   written since, and the table has neither index nor primary key, the whole record is written
//   from what was read and what was set: SQLite then has no old value to copy, which is most of the
//   cost of rewriting a record field by field;
// - otherwise a statement for exactly the fields set, prepared once for each of the first few
//   sets of fields;
// - past them, one statement that writes any field, its mask parameters telling which, so that
//   a walk writing different fields in each record prepares nothing per record.
struct RecordSet::Statements
{
    static constexpr std::size_t kExactUpdates = 4;
    static constexpr std::size_t kInserts = 8;
    static constexpr int kCursorSteps = 4; // steps over other rows before seeking instead
    static constexpr std::size_t kMaskBits = 62; // fields per mask parameter

    sqlite3_stmt *cursor = nullptr;
    sqlite3_stmt *fetch = nullptr;
    sqlite3_stmt *remove = nullptr;
    sqlite3_stmt *anyUpdate = nullptr;
    sqlite3_stmt *wholeUpdate = nullptr;
    std::vector<std::pair<std::vector<bool>, sqlite3_stmt *>> updates;
    std::vector<std::pair<std::vector<bool>, sqlite3_stmt *>> inserts; // oldest first

    // A fill's statements, prepared at its first call, and the values they write; fillPossible
    // is false when a value cannot be written by a fill (the column refuses it, or it is Null).
    sqlite3_stmt *fillCount = nullptr;
    sqlite3_stmt *fillUpdate = nullptr;
    std::vector<Value> fillValues;
    bool fillPrepared = false;
    bool fillPossible = false;

    // An assignment's statements, prepared at its first call, and the values they write.
    sqlite3_stmt *assignCount = nullptr;
    sqlite3_stmt *assignUpdate = nullptr;
    std::vector<Value> assignValues;
    bool assignPrepared = false;
    bool assignPossible = false;

    bool ascending = false; // the keys ascend: walk with the cursor
    bool cursorOn = false; // the cursor was stepped and not reset since
    // The current record was read within batch readBatch, when the connection had changed
    // readChanges rows (readInBatch false: read outside a batch); writing back what was read
    // stores exactly what is stored (exact).
    bool readInBatch = false;
    std::uint64_t readBatch = 0;
    std::int64_t readChanges = 0;
    bool exact = false;
    std::size_t hint = 0; // the column found last: jobs read the fields of a record in order

    // The columns read into the current record, and each one's place in the cursor and fetch
    // statements' results.
    std::vector<bool> read;
    std::vector<int> slot;
    bool allRead = true;
    bool learning = true; // within the first record: every column is read, used tells which serve
    std::vector<bool> used;

    // Reads the given columns from now on (every one when that is half of them or more).
    void project(std::vector<bool> columns)
    {
        std::size_t count = std::size_t(std::count(columns.begin(), columns.end(), true));
        if (count * 2 >= columns.size())
            columns.assign(columns.size(), true);
        if (columns == read)
            return;
        read = std::move(columns);
        allRead = std::find(read.begin(), read.end(), false) == read.end();
        int next = 1;
        for (std::size_t i = 0; i < read.size(); ++i)
            slot[i] = read[i] ? next++ : -1;
        sqlite3_finalize(cursor);
        sqlite3_finalize(fetch);
        cursor = fetch = nullptr;
        cursorOn = false;
    }

    // What the cursor and fetch statements select after the row id.
    std::string selection(const TableInfo &table) const
    {
        if (allRead)
            return ", *";
        std::string list;
        for (std::size_t i = 0; i < read.size(); ++i)
            if (read[i])
                list += ", " + quoteIdentifier(table.columns[i].name);
        return list;
    }

    ~Statements()
    {
        sqlite3_finalize(cursor);
        sqlite3_finalize(fetch);
        sqlite3_finalize(remove);
        sqlite3_finalize(anyUpdate);
        sqlite3_finalize(wholeUpdate);
        sqlite3_finalize(fillCount);
        sqlite3_finalize(fillUpdate);
        sqlite3_finalize(assignCount);
        sqlite3_finalize(assignUpdate);
        for (auto &[key, statement] : updates)
            sqlite3_finalize(statement);
        for (auto &[key, statement] : inserts)
            sqlite3_finalize(statement);
    }
};

RecordSet::RecordSet(Database &database, const TableInfo *table, sqlite3_stmt *stream,
    std::vector<std::int64_t> keys)
    : m_database(&database), m_open(database.self()), m_table(table), m_stream(stream),
      m_keys(std::move(keys))
{
    if (m_stream) {
        for (int i = 0; i < sqlite3_column_count(m_stream); ++i)
            m_streamColumns.emplace_back(sqlite3_column_name(m_stream, i));
    }
    if (m_table) {
        m_statements = std::make_unique<Statements>();
        m_statements->ascending =
            std::adjacent_find(m_keys.begin(), m_keys.end(), std::greater_equal<std::int64_t>())
            == m_keys.end();
        m_statements->read.assign(m_table->columns.size(), true);
        m_statements->used.assign(m_table->columns.size(), false);
        m_statements->slot.resize(m_table->columns.size());
        for (std::size_t i = 0; i < m_table->columns.size(); ++i)
            m_statements->slot[i] = int(i) + 1;
        m_current.resize(m_table->columns.size());
        m_buffer.resize(m_table->columns.size());
        m_dirty.assign(m_table->columns.size(), false);
        Database::Counts counts = database.counts(*m_table);
        m_counts = counts.report;
        m_written = counts.batch;
    }
    loadCurrent();
    database.setOpened();
}

RecordSet::RecordSet(RecordSet &&other) noexcept
{
    *this = std::move(other);
}

RecordSet &RecordSet::operator=(RecordSet &&other) noexcept
{
    if (this == &other)
        return *this;
    release(false);
    m_database = other.m_database;
    m_open = std::move(other.m_open);
    m_table = other.m_table;
    m_stream = std::exchange(other.m_stream, nullptr);
    m_streamDone = other.m_streamDone;
    m_streamColumns = std::move(other.m_streamColumns);
    m_keys = std::move(other.m_keys);
    m_position = other.m_position;
    m_reported = other.m_reported;
    m_loaded = other.m_loaded;
    m_readPending = std::exchange(other.m_readPending, false);
    m_deleted = other.m_deleted;
    m_current = std::move(other.m_current);
    m_mode = other.m_mode;
    m_buffer = std::move(other.m_buffer);
    m_dirty = std::move(other.m_dirty);
    m_statements = std::move(other.m_statements);
    m_bulk = std::move(other.m_bulk);
    m_counts = std::exchange(other.m_counts, nullptr);
    m_written = std::exchange(other.m_written, nullptr);
    other.m_database = nullptr;
    other.m_table = nullptr;
    return *this;
}

RecordSet::~RecordSet()
{
    release(false);
}

void RecordSet::close()
{
    release(true);
}

void RecordSet::release(bool mayThrow)
{
    sqlite3_finalize(m_stream);
    m_stream = nullptr;
    m_statements.reset();
    m_bulk.reset();
    m_keys.clear();
    m_current.clear();
    m_streamDone = true;
    m_mode = Mode::None;
    if (auto open = std::exchange(m_open, nullptr); open && *open) {
        // Left uncommitted, the batch is committed at a later boundary or when the command
        // ends, which reports the failure again.
        try {
            (*open)->setClosed();
        } catch (...) {
            if (mayThrow)
                throw;
        }
    }
}

const std::string &RecordSet::tableName() const
{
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

void RecordSet::countRead()
{
    if (m_readPending && m_counts)
        ++m_counts->read;
    m_readPending = false;
}

void RecordSet::loadCurrent(bool again)
{
    if (!again)
        m_readPending = false;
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
        m_current.resize(m_streamColumns.size());
        for (int i = 0; i < int(m_streamColumns.size()); ++i) {
            const char *declared = sqlite3_column_decltype(m_stream, i);
            bool exact = true;
            readColumn(m_stream, i, declared ? columnKindOf(declared) : ColumnKind::AsStored,
                m_database->utf8(), exact, m_current[i]);
        }
        m_loaded = true;
        return;
    }
    if (!m_table)
        return;
    Statements &statements = *m_statements;
    if (atEnd()) {
        if (statements.cursorOn)
            sqlite3_reset(statements.cursor);
        statements.cursorOn = false;
        return;
    }
    std::int64_t key = m_keys[m_position];
    sqlite3_stmt *statement = nullptr;
    int rc = SQLITE_DONE;
    if (statements.ascending) {
        if (!statements.cursor)
            statements.cursor = m_database->prepare(std::string(Database::kCursorMark)
                    + "SELECT _rowid_" + statements.selection(*m_table) + " FROM "
                    + quoteIdentifier(m_table->name) + " WHERE _rowid_ >= ? ORDER BY _rowid_",
                m_table->name);
        statement = statements.cursor;
        bool trusted = statements.cursorOn && readUnchanged();
        rc = SQLITE_ROW;
        for (int step = 0; trusted && rc == SQLITE_ROW; ++step) {
            std::int64_t at = sqlite3_column_int64(statement, 0);
            if (at == key)
                break;
            if (at > key || step == Statements::kCursorSteps)
                trusted = false; // past the key (deleted, or so it seems) or far from it: seek
            else
                rc = sqlite3_step(statement);
        }
        if (!trusted || rc != SQLITE_ROW) {
            sqlite3_reset(statement);
            sqlite3_bind_int64(statement, 1, key);
            rc = sqlite3_step(statement);
        }
        statements.cursorOn = true;
        if (rc == SQLITE_ROW && sqlite3_column_int64(statement, 0) != key)
            rc = SQLITE_DONE; // removed since the set was opened
    } else {
        if (!statements.fetch)
            statements.fetch = m_database->prepare("SELECT _rowid_" + statements.selection(*m_table)
                    + " FROM " + quoteIdentifier(m_table->name) + " WHERE _rowid_ = ?",
                m_table->name);
        statement = statements.fetch;
        sqlite3_bind_int64(statement, 1, key);
        rc = sqlite3_step(statement);
    }
    statements.exact = true;
    if (rc == SQLITE_ROW) {
        for (std::size_t i = 0; i < m_table->columns.size(); ++i)
            if (statements.read[i])
                readColumn(statement, statements.slot[i], m_table->columns[i].kind,
                    m_database->utf8(), statements.exact, m_current[i]);
        m_loaded = true;
        if (!again)
            m_readPending = true;
    } else if (rc == SQLITE_DONE) {
        m_deleted = true; // removed since the set was opened
    }
    statements.readInBatch = rc == SQLITE_ROW && m_database->inBatch();
    statements.readBatch = m_database->batchNumber();
    statements.readChanges = m_database->totalChanges();
    if (statement != statements.cursor || !statements.readInBatch) {
        sqlite3_reset(statement);
        statements.cursorOn = false;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
}

// Every value set is the one stored, and the record was read in this batch, since which
// nothing but this set has written: the write would leave the file as it is.
bool RecordSet::unchangedWrite() const
{
    const Statements &statements = *m_statements;
    if (!m_loaded || !statements.exact || !readUnchanged())
        return false;
    for (std::size_t i = 0; i < m_dirty.size(); ++i)
        if (m_dirty[i] && (!statements.read[i] || !sameStored(m_current[i], m_buffer[i])))
            return false;
    return true;
}

bool RecordSet::readUnchanged() const
{
    const Statements &statements = *m_statements;
    return statements.readInBatch && m_database->inBatch()
        && statements.readBatch == m_database->batchNumber()
        && statements.readChanges == m_database->totalChanges();
}

void RecordSet::moveNext()
{
    if (atEnd())
        throw Error("Aucun enregistrement en cours").inFile(m_database->windowsPath());
    m_mode = Mode::None;
    if (m_loaded)
        countRead();
    if (m_statements && m_statements->learning && m_loaded) {
        m_statements->learning = false;
        m_statements->project(m_statements->used);
    }
    ++m_position;
    m_database->recordBoundary();
    reportBoundary();
    loadCurrent();
}

void RecordSet::reportBoundary()
{
    Monitor *monitor = m_database->monitor();
    if (!monitor)
        return;
    if (!m_reported && m_table) {
        m_reported = true;
        monitor->setPlace(
            m_database->windowsPath().substr(m_database->windowsPath().rfind('\\') + 1) + " : "
                + m_table->name,
            std::int64_t(m_keys.size()));
    }
    monitor->boundary(std::int64_t(m_position));
}

std::optional<std::size_t> RecordSet::column(std::string_view name, bool forWrite)
{
    if (m_table) {
        std::size_t none = 0;
        std::size_t &hint = m_statements ? m_statements->hint : none;
        // The next field first: a job reads a record's fields in order, and sets some of them.
        for (std::size_t i : {hint + 1, hint})
            if (i < m_table->columns.size() && m_table->columns[i].name == name)
                return hint = i;
        if (auto index = m_table->find(name)) {
            hint = *index;
            return index;
        }
    } else if (!forWrite) {
        for (std::size_t i = 0; i < m_streamColumns.size(); ++i)
            if (m_streamColumns[i] == name)
                return i;
        for (std::size_t i = 0; i < m_streamColumns.size(); ++i)
            if (equalsAsciiNoCase(m_streamColumns[i], name))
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

std::size_t RecordSet::fieldIndex(std::string_view name)
{
    return *column(name, true);
}

const Value &RecordSet::field(std::string_view name)
{
    return readField(*column(name, false), name);
}

const Value &RecordSet::fieldAt(std::size_t index)
{
    return readField(index, m_table->columns[index].name);
}

const Value &RecordSet::readField(std::size_t index, std::string_view name)
{
    if (m_mode == Mode::AddNew || (m_mode == Mode::Edit && m_dirty[index]))
        return m_buffer[index];
    if (m_loaded && m_statements && !m_statements->read[index]) {
        std::vector<bool> needed = m_statements->read;
        needed[index] = true;
        readColumns(needed);
    }
    if (atEnd() || !m_loaded)
        throw Error(m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(m_database->windowsPath())
            .inTable(tableName())
            .inField(std::string(name));
    if (m_statements && m_statements->learning)
        m_statements->used[index] = true;
    countRead();
    return m_current[index];
}

void RecordSet::readColumns(const std::vector<bool> &needed)
{
    m_statements->project(needed);
    loadCurrent(true);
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
    reportBoundary();
    countRead();
    // The record is read again under the write lock that its write will hold, unless it was
    // read under it: a change another program made since the set read it is seen, not
    // overwritten, and no other program changes it before the write.
    if (!readUnchanged()) {
        m_database->lockForWrite();
        loadCurrent(true);
        if (!m_loaded)
            throw Error("Enregistrement supprimé")
                .inFile(m_database->windowsPath())
                .inTable(tableName())
                .atRow(position());
    }
    m_mode = Mode::Edit;
    m_buffer.resize(m_table->columns.size()); // holds the fields set, as m_dirty tells
    m_dirty.assign(m_table->columns.size(), false);
}

void RecordSet::addNew()
{
    if (!m_table)
        throw Error("Impossible d'ajouter à ce jeu d'enregistrements : il est en lecture seule")
            .inFile(m_database->windowsPath());
    if (Monitor *monitor = m_database->monitor())
        monitor->checkCancel();
    m_mode = Mode::AddNew;
    m_buffer.assign(m_table->columns.size(), Value::null());
    m_dirty.assign(m_table->columns.size(), false);
}

void RecordSet::setField(std::string_view name, const Value &value)
{
    setFieldAt(*column(name, true), value, name);
}

void RecordSet::setFieldAt(std::size_t index, const Value &value, std::string_view name)
{
    if (name.empty())
        name = m_table->columns[index].name;
    if (m_mode == Mode::None)
        throw Error("Mise à jour sans Edit ni AddNew")
            .inFile(m_database->windowsPath())
            .inTable(tableName())
            .inField(std::string(name));
    try {
        m_buffer[index] = convertForColumn(value, m_table->columns[index].kind);
    } catch (Error &error) {
        error.inFile(m_database->windowsPath())
            .inTable(m_table->name)
            .inField(m_table->columns[index].name);
        if (m_mode == Mode::Edit)
            error.atRow(position());
        throw;
    }
    m_dirty[index] = true;
    if (m_statements && m_statements->learning)
        m_statements->used[index] = true;
}

sqlite3_stmt *RecordSet::writeStatement(bool insert)
{
    if (!m_statements)
        m_statements = std::make_unique<Statements>();
    Statements &statements = *m_statements;
    const std::string table = quoteIdentifier(m_table->name);
    const std::size_t count = m_table->columns.size();
    std::string sql;
    if (!insert && m_table->plain && statements.allRead && statements.exact && readUnchanged()) {
        if (!statements.wholeUpdate) {
            sql = "UPDATE " + table + " SET ";
            for (std::size_t i = 0; i < count; ++i)
                sql += (i ? ", " : "") + quoteIdentifier(m_table->columns[i].name) + " = ?";
            statements.wholeUpdate = m_database->prepare(sql + " WHERE _rowid_ = ?", m_table->name);
        }
        return statements.wholeUpdate;
    }
    auto &cache = insert ? statements.inserts : statements.updates;
    for (auto &[fields, statement] : cache)
        if (fields == m_dirty)
            return statement;
    if (!insert && cache.size() >= Statements::kExactUpdates) {
        if (!statements.anyUpdate) {
            // f = CASE WHEN ?mask & bit THEN ?value ELSE f END for every field: the masks come
            // first, then a value per field, then the row id.
            std::size_t masks = (count + Statements::kMaskBits - 1) / Statements::kMaskBits;
            sql = "UPDATE " + table + " SET ";
            for (std::size_t i = 0; i < count; ++i) {
                std::string name = quoteIdentifier(m_table->columns[i].name);
                sql += (i ? ", " : "") + name + " = CASE WHEN ?"
                    + std::to_string(1 + i / Statements::kMaskBits) + " & "
                    + std::to_string(std::int64_t(1) << (i % Statements::kMaskBits)) + " THEN ?"
                    + std::to_string(masks + 1 + i) + " ELSE " + name + " END";
            }
            sql += " WHERE _rowid_ = ?" + std::to_string(masks + count + 1);
            statements.anyUpdate = m_database->prepare(sql, m_table->name);
        }
        return statements.anyUpdate;
    }
    if (insert && cache.size() >= Statements::kInserts) {
        sqlite3_finalize(cache.front().second);
        cache.erase(cache.begin());
    }
    if (!insert) {
        sql = "UPDATE " + table + " SET ";
        bool first = true;
        for (std::size_t i = 0; i < count; ++i)
            if (m_dirty[i]) {
                sql += (first ? "" : ", ") + quoteIdentifier(m_table->columns[i].name) + " = ?";
                first = false;
            }
        sql += " WHERE _rowid_ = ?";
    } else {
        std::string names, marks;
        for (std::size_t i = 0; i < count; ++i)
            if (m_dirty[i]) {
                names += (names.empty() ? "" : ", ") + quoteIdentifier(m_table->columns[i].name);
                marks += marks.empty() ? "?" : ", ?";
            }
        sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                            : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    }
    sqlite3_stmt *statement = m_database->prepare(sql, m_table->name);
    cache.emplace_back(m_dirty, statement);
    return statement;
}

void RecordSet::wroteOwnRecord(std::int64_t changesBefore)
{
    // What was read stays trusted when this write, of the record read, was the only one.
    Statements &statements = *m_statements;
    if (statements.readChanges == changesBefore && m_database->totalChanges() == changesBefore + 1)
        statements.readChanges = changesBefore + 1;
}

// A value is changed when it differs from the one read; a number rewritten as the same number
// of another kind (5 and 5.0 in a column that keeps what it is given) is no change.
void RecordSet::countEdit()
{
    bool changed = false;
    for (std::size_t i = 0; i < m_dirty.size(); ++i) {
        if (!m_dirty[i])
            continue;
        const Value &before = m_current[i], &after = m_buffer[i];
        bool same = before == after
            || (before.isNumber() && after.isNumber() && before.real() == after.real());
        if (!same) {
            ++m_written->fieldChanges[i];
            changed = true;
        }
    }
    if (changed)
        ++m_written->changed;
}

void RecordSet::update()
{
    if (m_mode == Mode::None)
        throw Error("Mise à jour sans Edit ni AddNew")
            .inFile(m_database->windowsPath())
            .inTable(tableName());
    Mode mode = m_mode;
    m_mode = Mode::None;
    bool any = false;
    for (bool dirty : m_dirty)
        any = any || dirty;
    if (mode == Mode::Edit && !any)
        return; // rewriting a record unchanged leaves the file as it is
    if (mode == Mode::Edit && m_loaded) {
        const std::vector<bool> &read = m_statements->read;
        bool missing = false;
        for (std::size_t i = 0; i < m_dirty.size() && !m_statements->allRead; ++i)
            missing = missing || (m_dirty[i] && !read[i]);
        if (missing) {
            std::vector<bool> needed = read;
            for (std::size_t i = 0; i < m_dirty.size(); ++i)
                needed[i] = needed[i] || m_dirty[i];
            readColumns(needed);
        }
        if (unchangedWrite()) {
            m_database->recordBoundary();
            return;
        }
    }

    sqlite3_stmt *statement = writeStatement(mode == Mode::AddNew);
    // Text is bound without a copy: the values stay in m_buffer and m_current until the
    // statement has run. A value parameter of a field not written is left as it was: the mask
    // keeps the statement from reading it.
    const std::size_t count = m_dirty.size();
    if (statement == m_statements->wholeUpdate) {
        for (std::size_t i = 0; i < count; ++i)
            bindValue(statement, int(i) + 1, m_dirty[i] ? m_buffer[i] : m_current[i]);
        sqlite3_bind_int64(statement, int(count) + 1, m_keys[m_position]);
    } else if (statement == m_statements->anyUpdate) {
        const std::size_t masks = (count + Statements::kMaskBits - 1) / Statements::kMaskBits;
        for (std::size_t m = 0; m < masks; ++m) {
            std::int64_t mask = 0;
            for (std::size_t i = m * Statements::kMaskBits;
                 i < count && i < (m + 1) * Statements::kMaskBits; ++i)
                if (m_dirty[i]) {
                    mask |= std::int64_t(1) << (i % Statements::kMaskBits);
                    bindValue(statement, int(masks + 1 + i), m_buffer[i]);
                }
            sqlite3_bind_int64(statement, int(m) + 1, mask);
        }
        sqlite3_bind_int64(statement, int(masks + count) + 1, m_keys[m_position]);
    } else {
        int parameter = 1;
        for (std::size_t i = 0; i < m_dirty.size(); ++i)
            if (m_dirty[i])
                bindValue(statement, parameter++, m_buffer[i]);
        if (mode == Mode::Edit)
            sqlite3_bind_int64(statement, parameter, m_keys[m_position]);
    }

    m_database->beginWrite();
    std::int64_t changesBefore = m_database->totalChanges();
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
        int code = sqlite3_extended_errcode(m_database->handle());
        auto checked = code == SQLITE_CONSTRAINT_CHECK
            ? checkedColumn(*m_table, sqlite3_errmsg(m_database->handle()))
            : std::nullopt;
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
    wroteOwnRecord(changesBefore);
    if (m_written && mode == Mode::AddNew)
        ++m_written->appended;
    else if (m_written)
        countEdit();
    if (mode == Mode::Edit) {
        for (std::size_t i = 0; i < m_dirty.size(); ++i)
            if (m_dirty[i])
                m_current[i] = std::move(m_buffer[i]);
    }
    m_database->recordBoundary();
}

// A fill is two statements over a range of row ids: a count of the rows in the range, and
// whether one has a value to replace, then one UPDATE writing the rows that have one,
//   f = CASE WHEN f IS NULL THEN ?value ELSE f END
// for each rule, whose stop check counts the values replaced. The range holds exactly the set's
// records when its count of rows is theirs: rows are only ever added past the largest row id,
// unless a program sets one itself. Nothing is written (no batch begun, no backup taken) when
// no record has a value to replace, as in a walk that sets nothing.
bool RecordSet::prepareFill(const std::vector<FillRule> &rules)
{
    Statements &statements = *m_statements;
    if (statements.fillPrepared)
        return statements.fillPossible;
    statements.fillPrepared = true;
    std::string set, any, conditions;
    std::vector<bool> seen(m_table->columns.size(), false);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const FillRule &rule = rules[i];
        // A field named twice: the walk tests the second rule against what the first set.
        if (rule.column >= seen.size() || seen[rule.column])
            return false;
        seen[rule.column] = true;
        Value value;
        try {
            value = convertForColumn(rule.value, m_table->columns[rule.column].kind);
        } catch (const Error &) {
            return false; // raised by the walk, at the first record where the rule applies
        }
        if (value.isNull())
            return false;
        statements.fillValues.push_back(std::move(value));
        const std::string name = quoteIdentifier(m_table->columns[rule.column].name);
        // The walk reads a blob as text: an empty one is the empty text too.
        const std::string applies = rule.emptyTextToo
            ? "(" + name + " IS NULL OR CAST(" + name + " AS BLOB) = x'')"
            : name + " IS NULL";
        set += (i ? ", " : "") + name + " = CASE WHEN " + applies + " THEN ?"
            + std::to_string(i + 4) + " ELSE " + name + " END";
        any += (i ? " OR " : "") + applies;
        conditions += ", " + applies;
    }
    if (rules.empty())
        return false;
    const std::string table = quoteIdentifier(m_table->name);
    statements.fillCount = m_database->prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
            + " WHERE _rowid_ BETWEEN ?1 AND ?2 AND (" + any + ")) FROM " + table
            + " WHERE _rowid_ BETWEEN ?1 AND ?2",
        m_table->name);
    statements.fillUpdate = m_database->prepare("UPDATE " + table + " SET " + set
            + " WHERE _rowid_ BETWEEN ?1 AND ?2 AND (" + any + ") AND "
            + std::string(Database::kStopFunction) + "(_rowid_, ?3" + conditions + ")",
        m_table->name);
    for (std::size_t i = 0; i < statements.fillValues.size(); ++i)
        bindValue(statements.fillUpdate, int(i) + 4, statements.fillValues[i]);
    statements.fillPossible = true;
    return true;
}

RecordSet::FillResult RecordSet::fill(const std::vector<FillRule> &rules, std::size_t count)
{
    checkChunkStart();
    std::vector<std::size_t> columns;
    for (const FillRule &rule : rules)
        columns.push_back(rule.column);
    if (!m_statements->ascending || !prepareFill(rules))
        return {chunkEnd(count) - m_position + 1, false};
    return writeChunk({m_statements->fillCount, m_statements->fillUpdate, true, columns}, count);
}

void RecordSet::checkChunkStart()
{
    if (!m_table || m_mode != Mode::None || atEnd() || !m_loaded)
        throw Error(m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(m_database->windowsPath())
            .inTable(tableName());
    reportBoundary();
}

std::size_t RecordSet::chunkEnd(std::size_t count) const
{
    return std::min(m_keys.size(), m_position + std::max<std::size_t>(count, 1)) - 1;
}

// The driver of both set-based writes. A chunk is the walk's records first..last, given to its
// statements either as the range of their row ids (?1, ?2; the stop check's watch in ?3) or as
// the JSON array of their keys (?1; watch in ?2). The count statement gives the rows of the
// chunk and whether one is to be written; the update's stop check counts, per column and in
// all, the values it changes.
RecordSet::FillResult RecordSet::writeChunk(const Chunk &chunk, std::size_t count)
{
    const std::size_t first = m_position;
    std::size_t last = chunkEnd(count);
    FillResult result {last - first + 1, false};
    sqlite3 *handle = m_database->handle();
    std::vector<std::int64_t> sums(chunk.columns.size());
    std::int64_t changed = 0;
    bool watch = true;
    std::string keys;
    auto bind = [&](sqlite3_stmt *statement, bool withWatch) {
        if (chunk.byRange) {
            sqlite3_bind_int64(statement, 1, m_keys[first]);
            sqlite3_bind_int64(statement, 2, m_keys[last]);
        } else {
            sqlite3_bind_text(statement, 1, keys.c_str(), int(keys.size()), SQLITE_STATIC);
        }
        if (withWatch)
            sqlite3_bind_int(statement, chunk.byRange ? 3 : 2, watch ? 1 : 0);
    };
    for (;;) {
        if (!chunk.byRange)
            keys = keysOf(first, last);
        bind(chunk.count, false);
        int rc = sqlite3_step(chunk.count);
        if (rc != SQLITE_ROW) {
            int code = sqlite3_extended_errcode(handle);
            sqlite3_reset(chunk.count);
            fail(code);
        }
        const std::int64_t rows = sqlite3_column_int64(chunk.count, 0);
        const bool anyToWrite = sqlite3_column_int(chunk.count, 1) != 0;
        sqlite3_reset(chunk.count);
        if (rows != std::int64_t(last - first + 1))
            return result; // records removed or added since the set opened
        if (!anyToWrite)
            break;

        bind(chunk.update, true);
        m_database->beginWrite();
        std::vector<std::int64_t> &counted = m_database->stopCheckCounts();
        counted.assign(chunk.columns.size() + 1, 0);
        rc = sqlite3_step(chunk.update);
        int code = sqlite3_extended_errcode(handle);
        sqlite3_reset(chunk.update);
        if (rc == SQLITE_DONE) {
            std::copy(counted.begin(), counted.begin() + std::ptrdiff_t(chunk.columns.size()),
                sums.begin());
            changed = counted[chunk.columns.size()];
            break;
        }
        if (auto stop = m_database->takeStopRow()) {
            // The user asked to stop while the statement ran: the records before the one it
            // reached are written, as the walk writes every record before its stop.
            auto reached = std::lower_bound(m_keys.begin() + std::ptrdiff_t(first),
                m_keys.begin() + std::ptrdiff_t(last) + 1, *stop);
            if (reached == m_keys.begin() + std::ptrdiff_t(first)) {
                reportBoundary();
                return result;
            }
            last = std::size_t(reached - m_keys.begin()) - 1;
            watch = false;
            continue;
        }
        if (sqlite3_get_autocommit(handle) && m_database->inBatch())
            fail(code); // the engine abandoned the batch: there is nothing to write again
        if (wholeFileFailure(code))
            fail(code);
        loadCurrent(true);
        return result;
    }
    countRead(); // the first
    if (m_counts) {
        m_counts->read += std::int64_t(last - first);
        m_written->changed += changed;
        for (std::size_t i = 0; i < chunk.columns.size(); ++i)
            m_written->fieldChanges[chunk.columns[i]] += sums[i];
    }
    result = {last - first + 1, true};
    m_position = last + 1;
    m_database->recordBoundary();
    reportBoundary();
    loadCurrent();
    return result;
}

// An assignment is two statements over a chunk of the set's keys, given as one JSON array: a
// count of the rows with those keys, and whether one holds another value than the one written,
// then one UPDATE writing the rows that do, whose stop check counts the values it changes.
// The chunk holds exactly the set's records when the count is theirs. The rows are visited in
// the order of their keys, which is the walk's, so a stop keeps the records before the one it
// reached. Nothing is written when every record already holds the values.
bool RecordSet::prepareAssign(const std::vector<Assignment> &values)
{
    Statements &statements = *m_statements;
    if (statements.assignPrepared)
        return statements.assignPossible;
    statements.assignPrepared = true;
    if (values.empty())
        return false;
    std::string set, differs, conditions;
    std::vector<bool> seen(m_table->columns.size(), false);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Assignment &assignment = values[i];
        if (assignment.column >= seen.size() || seen[assignment.column])
            return false;
        seen[assignment.column] = true;
        try {
            statements.assignValues.push_back(
                convertForColumn(assignment.value, m_table->columns[assignment.column].kind));
        } catch (const Error &) {
            return false; // raised by the walk, at the first record
        }
        const std::string name = quoteIdentifier(m_table->columns[assignment.column].name);
        const std::string value = "?" + std::to_string(i + 3);
        set += (i ? ", " : "") + name + " = " + value;
        differs += (i ? " OR " : "") + name + " IS NOT " + value;
        // What the report counts as a change is what the walk counts: the value it read (a
        // yes/no column's number as true or false, a blob as its text) against the one
        // written, numbers compared as numbers.
        if (statements.assignValues.back().isNull())
            conditions += ", " + name + " IS NOT NULL";
        else if (m_table->columns[assignment.column].kind == ColumnKind::YesNo)
            conditions += ", NOT (typeof(" + name + ") IN ('integer', 'real') AND (" + name
                + " <> 0) = (" + value + " <> 0))";
        else
            conditions += ", (CASE WHEN typeof(" + name + ") = 'blob' THEN CAST(" + name
                + " AS TEXT) ELSE " + name + " END) IS NOT " + value;
    }
    const std::string table = quoteIdentifier(m_table->name);
    const std::string chunk = "_rowid_ IN (SELECT value FROM json_each(?1))";
    try {
        statements.assignCount =
            m_database->prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table + " WHERE "
                    + chunk + " AND (" + differs + ")) FROM " + table + " WHERE " + chunk,
                m_table->name);
        statements.assignUpdate = m_database->prepare("UPDATE " + table + " SET " + set + " WHERE "
                + chunk + " AND (" + differs + ") AND " + std::string(Database::kStopFunction)
                + "(_rowid_, ?2" + conditions + ")",
            m_table->name);
    } catch (const Error &) {
        return false; // an engine without its JSON functions: the walk writes every record
    }
    for (std::size_t i = 0; i < statements.assignValues.size(); ++i) {
        bindValue(statements.assignCount, int(i) + 3, statements.assignValues[i]);
        bindValue(statements.assignUpdate, int(i) + 3, statements.assignValues[i]);
    }
    statements.assignPossible = true;
    return true;
}

std::string RecordSet::keysOf(std::size_t first, std::size_t last) const
{
    std::string keys = "[";
    for (std::size_t i = first; i <= last; ++i)
        keys += (i > first ? "," : "") + std::to_string(m_keys[i]);
    return keys + "]";
}

RecordSet::FillResult RecordSet::assign(const std::vector<Assignment> &values, std::size_t count)
{
    checkChunkStart();
    std::vector<std::size_t> columns;
    for (const Assignment &assignment : values)
        columns.push_back(assignment.column);
    if (!m_statements->ascending || !prepareAssign(values))
        return {chunkEnd(count) - m_position + 1, false};
    return writeChunk(
        {m_statements->assignCount, m_statements->assignUpdate, false, columns}, count);
}

void RecordSet::deleteRow()
{
    if (!m_table || atEnd() || !m_loaded)
        throw Error("Aucun enregistrement en cours")
            .inFile(m_database->windowsPath())
            .inTable(tableName());
    countRead();
    if (!m_statements)
        m_statements = std::make_unique<Statements>();
    Statements &statements = *m_statements;
    if (!statements.remove)
        statements.remove = m_database->prepare(
            "DELETE FROM " + quoteIdentifier(m_table->name) + " WHERE _rowid_ = ?", m_table->name);
    sqlite3_bind_int64(statements.remove, 1, m_keys[m_position]);
    m_database->beginWrite();
    std::int64_t changesBefore = m_database->totalChanges();
    int rc = sqlite3_step(statements.remove);
    sqlite3_reset(statements.remove);
    if (rc != SQLITE_DONE)
        fail(sqlite3_extended_errcode(m_database->handle()));
    wroteOwnRecord(changesBefore);
    if (m_written)
        ++m_written->deleted;
    m_mode = Mode::None;
    m_loaded = false;
    m_deleted = true;
    m_database->recordBoundary();
}

} // namespace purgeval::data
