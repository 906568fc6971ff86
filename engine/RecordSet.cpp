// The record set's operations as jobs call them, over its parts: a read-only set streams the
// rows of its statement (RowStream); a writable set reads its records by key (KeysetReader,
// only the columns in use: Projection) and writes them with statements prepared once
// (WriteStatements). Set-based writes of many records at once are the bulk writes' (walks/),
// which move the set over their chunks through the set's chunk operations (startChunk,
// passChunk, ...).

#include "engine/RecordSet.h"

#include "Connection.h"
#include "Keyset.h"
#include "KeysetReader.h"
#include "RowStream.h"
#include "StatementValues.h"
#include "WriteStatements.h"
#include "workstation/Characters.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <cassert>
#include <cstring>
#include <string>
#include <utility>

namespace purgeval::engine {

namespace {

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

RecordSet::RecordSet(Connection &connection, const TableInfo *table, Statement stream, Keyset keys)
    : m_connection(&connection), m_open(connection.self()), m_table(table)
{
    if (stream)
        m_stream = std::make_unique<RowStream>(std::move(stream), connection.utf8());
    if (m_table) {
        m_keys = std::make_unique<Keyset>(std::move(keys));
        m_reader = std::make_unique<KeysetReader>(connection, *m_table, m_keys->ascending());
        m_writes = std::make_unique<WriteStatements>(connection, *m_table);
        m_current.resize(m_table->columns.size());
        m_buffer.resize(m_table->columns.size());
        m_dirty.assign(m_table->columns.size(), false);
        Connection::Counts counts = connection.counts(*m_table);
        m_counts = counts.report;
        m_written = counts.batch;
    }
    loadCurrent();
    connection.setOpened();
    checkInvariants();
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
    m_connection = other.m_connection;
    m_open = std::move(other.m_open);
    m_table = other.m_table;
    m_stream = std::move(other.m_stream);
    m_reader = std::move(other.m_reader);
    m_writes = std::move(other.m_writes);
    m_keys = std::move(other.m_keys);
    m_position = other.m_position;
    m_hint = other.m_hint;
    m_placeShown = other.m_placeShown;
    m_loaded = other.m_loaded;
    m_readPending = std::exchange(other.m_readPending, false);
    m_deleted = other.m_deleted;
    m_current = std::move(other.m_current);
    m_mode = other.m_mode;
    m_buffer = std::move(other.m_buffer);
    m_dirty = std::move(other.m_dirty);
    m_counts = std::exchange(other.m_counts, nullptr);
    m_written = std::exchange(other.m_written, nullptr);
    other.m_connection = nullptr;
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
    m_stream.reset();
    m_reader.reset();
    m_writes.reset();
    m_keys.reset();
    m_current.clear();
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
        return !m_keys || !m_keys->holds(m_position);
    return !m_stream || m_stream->done();
}

void RecordSet::fail(int code, std::string_view field)
{
    m_connection->fail(code, tableName(), std::string(field), position());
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
        int rc = m_stream->next(m_current);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            fail(sqlite3_extended_errcode(m_connection->handle()));
        m_loaded = true;
        return;
    }
    if (!m_table)
        return;
    int rc = SQLITE_DONE;
    if (const std::optional<std::int64_t> from = m_keys->nextFrom(m_position)) {
        // The next record of a whole table, whose key the reader finds.
        std::int64_t key = 0;
        rc = m_reader->readNext(*from, m_keys->bound(), key, m_current);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            m_keys->found(m_position, rc == SQLITE_ROW ? std::optional(key) : std::nullopt);
    } else if (m_keys->reach(m_position)) {
        rc = m_reader->read(m_keys->at(m_position), m_current);
    }
    if (rc == SQLITE_DONE && atEnd()) {
        m_reader->finish();
        return;
    }
    if (rc == SQLITE_ROW) {
        m_loaded = true;
        if (!again)
            m_readPending = true;
    } else if (rc == SQLITE_DONE) {
        m_deleted = true; // removed since the set was opened
    } else {
        fail(rc);
    }
}

// Every value set is the one stored, and the record was read in this batch, since which
// nothing but this set has written: the write would leave the file as it is.
bool RecordSet::unchangedWrite() const
{
    if (!m_loaded || !m_reader->exact() || !m_reader->unchanged())
        return false;
    const Projection &projection = m_reader->projection();
    for (std::size_t i = 0; i < m_dirty.size(); ++i)
        if (m_dirty[i] && (!projection.reads(i) || !sameStored(m_current[i], m_buffer[i])))
            return false;
    return true;
}

void RecordSet::moveNext()
{
    if (atEnd())
        throw workstation::Error("Aucun enregistrement en cours")
            .inFile(m_connection->windowsPath());
    m_mode = Mode::None;
    if (m_loaded)
        countRead();
    if (m_reader && m_loaded)
        m_reader->endFirstRecord();
    ++m_position;
    m_connection->recordBoundary();
    reportBoundary();
    loadCurrent();
    checkInvariants();
}

bool RecordSet::keysAscend() const
{
    return m_keys->ascending();
}

bool RecordSet::wholeTable() const
{
    return m_keys->wholeTable();
}

KeySpan RecordSet::span(std::size_t count)
{
    assert(m_table && !atEnd());
    return m_keys->span(m_position, count);
}

bool RecordSet::settle(KeySpan &span, std::int64_t records, bool firstThere)
{
    assert(span.first == m_position);
    return m_keys->settle(span, records, firstThere);
}

bool RecordSet::cutBefore(KeySpan &span, std::int64_t row)
{
    assert(span.first == m_position);
    return m_keys->cut(span, row);
}

const std::int64_t *RecordSet::keysOf(const KeySpan &span) const
{
    return m_keys->keysOf(span);
}

std::string RecordSet::keysText(const KeySpan &span) const
{
    const std::int64_t *keys = keysOf(span);
    std::string list = "[";
    for (std::size_t i = 0; i < span.records(); ++i)
        list += (i ? "," : "") + std::to_string(keys[i]);
    return list + "]";
}

void RecordSet::startChunk()
{
    if (!m_table || m_mode != Mode::None || atEnd() || !m_loaded)
        throw workstation::Error(
            m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(m_connection->windowsPath())
            .inTable(tableName());
    reportBoundary();
}

void RecordSet::checkAppendable() const
{
    if (!m_table || m_mode != Mode::None)
        throw workstation::Error("Impossible d'ajouter à ce jeu d'enregistrements")
            .inFile(m_connection->windowsPath())
            .inTable(tableName());
}

void RecordSet::passChunk(const KeySpan &span)
{
    assert(span.first == m_position && span.first <= span.last);
    countRead(); // the first
    if (m_counts)
        m_counts->read += std::int64_t(span.last - span.first);
    m_keys->pass(span);
    m_position = span.last + 1;
    m_connection->recordBoundary();
    reportBoundary();
    loadCurrent();
    checkInvariants();
}

void RecordSet::reportBoundary()
{
    Monitor *monitor = m_connection->monitor();
    if (!monitor)
        return;
    // Its own place and total, unless they are the ones shown: at the set's first boundary, and
    // at the first after another set's.
    if (m_table && !monitor->showsPlace(m_placeShown)) {
        const std::string &path = m_connection->windowsPath();
        m_placeShown = monitor->setPlace(
            path.substr(path.rfind('\\') + 1) + " : " + m_table->name, m_keys->count());
    }
    monitor->boundary(std::int64_t(m_position));
}

std::optional<std::size_t> RecordSet::column(std::string_view name, bool forWrite)
{
    if (m_table) {
        // The next field first: a job reads a record's fields in order, and sets some of them.
        for (std::size_t i : {m_hint + 1, m_hint})
            if (i < m_table->columns.size() && m_table->columns[i].name == name)
                return m_hint = i;
        if (auto index = m_table->find(name)) {
            m_hint = *index;
            return index;
        }
    } else if (!forWrite && m_stream) {
        if (auto index = m_stream->find(name))
            return index;
    }
    workstation::Error error("Élément non trouvé dans cette collection");
    error.inFile(m_connection->windowsPath()).inField(std::string(name));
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
    assert(m_table && index < m_table->columns.size()); // a place fieldIndex gave
    return readField(index, m_table->columns[index].name);
}

const Value &RecordSet::readField(std::size_t index, std::string_view name)
{
    if (m_mode == Mode::AddNew || (m_mode == Mode::Edit && m_dirty[index]))
        return m_buffer[index];
    if (m_loaded && m_reader && !m_reader->projection().reads(index)) {
        std::vector<bool> needed = m_reader->projection().columns();
        needed[index] = true;
        readColumns(needed);
    }
    if (atEnd() || !m_loaded)
        throw workstation::Error(
            m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(m_connection->windowsPath())
            .inTable(tableName())
            .inField(std::string(name));
    if (m_reader)
        m_reader->use(index);
    countRead();
    return m_current[index];
}

void RecordSet::readColumns(const std::vector<bool> &needed)
{
    m_reader->project(needed);
    loadCurrent(true);
}

void RecordSet::edit()
{
    if (!m_table)
        throw workstation::Error(
            "Impossible de modifier ce jeu d'enregistrements : il est en lecture seule")
            .inFile(m_connection->windowsPath());
    if (atEnd() || !m_loaded)
        throw workstation::Error(
            m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(m_connection->windowsPath())
            .inTable(tableName());
    reportBoundary();
    countRead();
    // The record is read again under the write lock that its write will hold, unless it was
    // read under it: a change another program made since the set read it is seen, not
    // overwritten, and no other program changes it before the write.
    if (!m_reader->unchanged()) {
        m_connection->lockForWrite();
        loadCurrent(true);
        if (!m_loaded)
            throw workstation::Error("Enregistrement supprimé")
                .inFile(m_connection->windowsPath())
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
        throw workstation::Error(
            "Impossible d'ajouter à ce jeu d'enregistrements : il est en lecture seule")
            .inFile(m_connection->windowsPath());
    if (Monitor *monitor = m_connection->monitor())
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
    assert(m_table && index < m_table->columns.size()); // a place fieldIndex gave
    if (name.empty())
        name = m_table->columns[index].name;
    if (m_mode == Mode::None)
        throw workstation::Error("Mise à jour sans Edit ni AddNew")
            .inFile(m_connection->windowsPath())
            .inTable(tableName())
            .inField(std::string(name));
    try {
        m_buffer[index] = convertForColumn(value, m_table->columns[index].kind);
    } catch (workstation::Error &error) {
        error.inFile(m_connection->windowsPath())
            .inTable(m_table->name)
            .inField(m_table->columns[index].name);
        if (m_mode == Mode::Edit)
            error.atRow(position());
        throw;
    }
    m_dirty[index] = true;
    m_reader->use(index);
}

// A value is changed when it differs from the one read (sameValue).
void RecordSet::countEdit()
{
    bool changed = false;
    for (std::size_t i = 0; i < m_dirty.size(); ++i) {
        if (!m_dirty[i])
            continue;
        if (!sameValue(m_current[i], m_buffer[i])) {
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
        throw workstation::Error("Mise à jour sans Edit ni AddNew")
            .inFile(m_connection->windowsPath())
            .inTable(tableName());
    Mode mode = m_mode;
    m_mode = Mode::None;
    bool any = false;
    for (bool dirty : m_dirty)
        any = any || dirty;
    if (mode == Mode::Edit && !any)
        return; // rewriting a record unchanged leaves the file as it is
    if (mode == Mode::Edit && m_loaded) {
        const Projection &projection = m_reader->projection();
        bool missing = false;
        for (std::size_t i = 0; i < m_dirty.size() && !projection.readsAll(); ++i)
            missing = missing || (m_dirty[i] && !projection.reads(i));
        if (missing) {
            std::vector<bool> needed = projection.columns();
            for (std::size_t i = 0; i < m_dirty.size(); ++i)
                needed[i] = needed[i] || m_dirty[i];
            readColumns(needed);
        }
        if (unchangedWrite()) {
            m_connection->recordBoundary();
            return;
        }
    }

    // Text is bound without a copy: the values stay in m_buffer and m_current until the
    // statement has run. A value that cannot be bound stops the write here.
    Statement &statement = mode == Mode::AddNew
        ? m_writes->insert(m_dirty, m_buffer)
        : m_writes->update(m_keys->at(m_position), position(), m_dirty, m_buffer, m_current,
            m_reader->projection().readsAll() && m_reader->exact() && m_reader->unchanged());

    m_connection->beginWrite();
    std::int64_t changesBefore = m_connection->totalChanges();
    int rc = statement.step();
    statement.reset();
    if (rc != SQLITE_DONE) {
        int code = sqlite3_extended_errcode(m_connection->handle());
        auto checked = code == SQLITE_CONSTRAINT_CHECK
            ? checkedColumn(*m_table, sqlite3_errmsg(m_connection->handle()))
            : std::nullopt;
        if (checked && m_dirty[*checked]) {
            // Jet's own words for a text column that does not allow zero-length text.
            const Value &written = m_buffer[*checked];
            workstation::Error error(written.isText() && written.text().empty()
                    ? "Le champ ne peut pas être une chaîne de longueur nulle"
                    : "Valeur interdite par la règle de validation");
            error.inFile(m_connection->windowsPath())
                .inTable(m_table->name)
                .inField(m_table->columns[*checked].name);
            if (mode == Mode::Edit)
                error.atRow(position());
            throw error;
        }
        if (mode == Mode::Edit)
            fail(sqlite3_extended_errcode(m_connection->handle()));
        m_connection->fail(sqlite3_extended_errcode(m_connection->handle()), m_table->name);
    }
    m_reader->wroteOwnRecord(changesBefore);
    if (m_written && mode == Mode::AddNew)
        ++m_written->appended;
    else if (m_written)
        countEdit();
    if (mode == Mode::Edit) {
        for (std::size_t i = 0; i < m_dirty.size(); ++i)
            if (m_dirty[i])
                m_current[i] = std::move(m_buffer[i]);
    }
    m_connection->recordBoundary();
    checkInvariants();
}

void RecordSet::deleteRow()
{
    if (!m_table || atEnd() || !m_loaded)
        throw workstation::Error("Aucun enregistrement en cours")
            .inFile(m_connection->windowsPath())
            .inTable(tableName());
    countRead();
    Statement &statement = m_writes->remove(m_keys->at(m_position), position());
    m_connection->beginWrite();
    std::int64_t changesBefore = m_connection->totalChanges();
    int rc = statement.step();
    statement.reset();
    if (rc != SQLITE_DONE)
        fail(sqlite3_extended_errcode(m_connection->handle()));
    m_reader->wroteOwnRecord(changesBefore);
    if (m_written)
        ++m_written->deleted;
    m_mode = Mode::None;
    m_loaded = false;
    m_deleted = true;
    m_connection->recordBoundary();
    checkInvariants();
}

void RecordSet::checkInvariants() const
{
#ifndef NDEBUG
    if (!m_open || !*m_open)
        return;
    assert(!(m_loaded && m_deleted));
    assert(!m_readPending || m_loaded);
    if (m_table) {
        const std::size_t columns = m_table->columns.size();
        assert(m_keys && m_reader && m_writes && !m_stream);
        assert(!(m_loaded || m_deleted) || m_keys->holds(m_position));
        assert(m_current.size() == columns);
        assert(m_mode == Mode::None || (m_buffer.size() == columns && m_dirty.size() == columns));
    } else {
        assert(m_mode == Mode::None && !m_reader && !m_writes && !m_keys);
    }
#endif
}

} // namespace purgeval::engine
