#include "engine/Database.h"

#include "Connection.h"
#include "Keyset.h"
#include "engine/SqlText.h"
#include "workstation/Characters.h"

#include <sqlite3.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace purgeval::engine {

namespace {

std::string_view firstWord(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))
        && text[end] != '(' && text[end] != '*')
        ++end;
    return text.substr(start, end - start);
}

// Whether the statement folds records together (a GROUP BY, an aggregate function), as SQLite's
// own program for it shows: aggregate steps, or the comparison of each record's group key with
// the previous one. Only the program is listed; nothing is run. A statement that cannot be
// listed is taken as folding.
bool foldsRecords(Connection &connection, const std::string &sql)
{
    Statement program = connection.tryPrepare("EXPLAIN " + sql);
    if (!program)
        return true;
    int rc = SQLITE_DONE;
    while ((rc = program.step()) == SQLITE_ROW) {
        std::string_view opcode(
            reinterpret_cast<const char *>(sqlite3_column_text(program.get(), 1)));
        if (opcode.starts_with("Agg") || opcode == "Compare")
            return true;
    }
    return rc != SQLITE_DONE;
}

// The name of a quoted identifier ("...", [...] or `...`, a doubled closing quote standing for
// itself) starting at text[i], i then past it; nothing when it does not close.
std::optional<std::string> quotedName(std::string_view text, std::size_t &i)
{
    const char close = text[i] == '[' ? ']' : text[i];
    std::string name;
    for (++i; i < text.size(); ++i) {
        if (text[i] != close) {
            name += text[i];
        } else if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
            name += text[++i];
        } else {
            ++i;
            return name;
        }
    }
    return std::nullopt;
}

bool wordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'
        || static_cast<unsigned char>(c) >= 0x80;
}

// Whether the text of a select after its first word, its columns being those of table, reads
// the whole table ("* from Alarme", "a, b FROM [Règlements];"): the table's name and nothing
// after it. Its records are then the table's, in the order of their row ids. A text with
// anything more (a where, an order, a join, an alias, a schema, a comment) is not looked into.
bool selectsWholeTable(std::string_view rest, std::string_view table)
{
    std::size_t i = 0;
    int depth = 0;
    bool from = false; // past the FROM of the select itself
    while (!from && i < rest.size()) {
        const char c = rest[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            if (!quotedName(rest, i))
                return false;
        } else if (wordCharacter(c)) {
            const std::size_t start = i;
            while (i < rest.size() && wordCharacter(rest[i]))
                ++i;
            from =
                depth == 0 && workstation::equalsAsciiNoCase(rest.substr(start, i - start), "from");
        } else if ((c == '-' || c == '/') && i + 1 < rest.size()
            && rest[i + 1] == (c == '-' ? '-' : '*')) {
            return false;
        } else {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            ++i;
        }
    }
    auto skipSpaces = [&] {
        while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i])))
            ++i;
    };
    skipSpaces();
    if (!from || i == rest.size())
        return false;
    std::string name;
    if (rest[i] == '"' || rest[i] == '`' || rest[i] == '[') {
        std::optional<std::string> quoted = quotedName(rest, i);
        if (!quoted)
            return false;
        name = *quoted;
    } else {
        const std::size_t start = i;
        while (i < rest.size() && wordCharacter(rest[i]))
            ++i;
        name = rest.substr(start, i - start);
    }
    skipSpaces();
    if (i < rest.size() && rest[i] == ';')
        ++i;
    skipSpaces();
    return i == rest.size() && workstation::equalsAsciiNoCase(name, table);
}

} // namespace

Database::Database(std::string windowsPath, const std::filesystem::path &file, Monitor *monitor)
    : m_connection(std::make_unique<Connection>(std::move(windowsPath), file, monitor))
{
}

Database::~Database() = default;

const std::string &Database::windowsPath() const
{
    return m_connection->windowsPath();
}

const std::filesystem::path &Database::file() const
{
    return m_connection->file();
}

void Database::setMonitor(Monitor *monitor)
{
    m_connection->setMonitor(monitor);
}

Monitor *Database::monitor() const
{
    return m_connection->monitor();
}

void Database::setBeforeFirstWrite(std::function<void(Database &)> hook)
{
    if (!hook) {
        m_connection->setBeforeFirstWrite(nullptr);
        return;
    }
    m_connection->setBeforeFirstWrite([this, hook = std::move(hook)] { hook(*this); });
}

void Database::setReport(CommandReport *report)
{
    m_connection->setReport(report);
}

const std::optional<workstation::Error> &Database::lostBatch() const
{
    return m_connection->lostBatch();
}

void Database::commit()
{
    m_connection->commit();
}

void Database::rollback()
{
    m_connection->rollback();
}

bool Database::changedFile() const
{
    return m_connection->changedFile();
}

void Database::beginAtomic()
{
    m_connection->beginAtomic();
}

void Database::endAtomic(bool keep)
{
    m_connection->endAtomic(keep);
}

Database::LockHold Database::holdWriteLock()
{
    m_connection->lockForWrite();
    LockHold hold;
    hold.m_batch = m_connection->batchNumber();
    return hold;
}

bool Database::stillHeld(LockHold hold) const
{
    return m_connection->inBatch() && m_connection->batchNumber() == hold.m_batch;
}

RecordSet Database::openToAppend(const std::string &table)
{
    return RecordSet(*m_connection, &m_connection->tableInfo(table), {}, Keyset());
}

RecordSet Database::openRecordset(const std::string &source, std::optional<Value> parameter)
{
    Connection &connection = *m_connection;
    // A copy of the parameter is bound: the statement outlives this call.
    auto bindParameter = [&connection, &parameter](Statement &statement) {
        if (parameter)
            connection.check(statement.bindValue(1, *parameter, true));
    };

    std::string_view word = firstWord(source);
    if (!workstation::equalsAsciiNoCase(word, "select")) {
        const TableInfo &table = connection.tableInfo(source);
        // The engine's order of a table is that of its row ids: the order in which the records
        // were appended, and the one in which the walk reads the file.
        return RecordSet(connection, &table, {}, Keyset(connection, table));
    }

    Statement statement = connection.prepare(source);
    bindParameter(statement);
    // A select whose every column comes from one table is writable: its keyset is the same
    // query with the row id in front.
    std::string_view rest = std::string_view(source).substr(source.find(word) + word.size());
    std::string table;
    int count = sqlite3_column_count(statement.get());
    bool oneTable = count > 0 && !workstation::equalsAsciiNoCase(firstWord(rest), "distinct");
    for (int i = 0; i < count && oneTable; ++i) {
        const char *name = sqlite3_column_table_name(statement.get(), i);
        if (!name || (!table.empty() && table != name))
            oneTable = false;
        else
            table = name;
    }
    // Folded records are not records of the table, even when each column is one of its own.
    if (oneTable && foldsRecords(connection, source))
        oneTable = false;
    if (oneTable) {
        std::string keyed = "SELECT _rowid_ AS \"purgeval key\", " + std::string(rest);
        Statement keys = connection.tryPrepare(keyed);
        if (keys && sqlite3_column_table_name(keys.get(), 0) != nullptr) {
            const TableInfo &info = connection.tableInfo(table);
            if (selectsWholeTable(rest, info.name))
                return RecordSet(connection, &info, {}, Keyset(connection, info));
            // Only the row id is read: the select's own columns would each be taken out of
            // every row for nothing.
            if (Statement ids =
                    connection.tryPrepare("SELECT \"purgeval key\" FROM (" + keyed + ")"))
                keys = std::move(ids);
            bindParameter(keys);
            return RecordSet(connection, &info, {}, Keyset(connection, info, keys));
        }
    }
    return RecordSet(connection, nullptr, std::move(statement), {});
}

} // namespace purgeval::engine
