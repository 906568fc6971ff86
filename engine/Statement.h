#pragma once

// One prepared statement of the engine, finalized with the object that owns it: move-only, so
// that no statement is finalized in two places, nor left open on an error path (a statement
// left open keeps its connection from closing). Every bind and step gives SQLite's result
// code, which the caller must look at: a bind that fails (a text longer than the connection
// takes) leaves Null in the parameter, which a write would store without a word.
//
// Reading a column and binding a value are inline: both run for every column of every record
// a walk reads or writes.

#include "StatementValues.h"
#include "engine/Column.h"
#include "engine/Value.h"

#include <sqlite3.h>

#include <cassert>
#include <cstdint>
#include <string_view>
#include <utility>

namespace purgeval::engine {

class Statement
{
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(Statement &&other) noexcept : m_statement(std::exchange(other.m_statement, nullptr))
    {
    }
    Statement &operator=(Statement &&other) noexcept
    {
        if (this != &other) {
            sqlite3_finalize(m_statement);
            m_statement = std::exchange(other.m_statement, nullptr);
        }
        return *this;
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // The statement of sql on db; an empty one when SQLite refuses the text, its code in rc.
    [[nodiscard]] static Statement prepare(sqlite3 *db, std::string_view sql, int &rc)
    {
        Statement statement;
        rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &statement.m_statement, nullptr);
        if (rc != SQLITE_OK)
            statement = Statement();
        return statement;
    }

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }

    [[nodiscard]] int step()
    {
        assert(m_statement);
        return sqlite3_step(m_statement);
    }
    // Back to before the first step, the parameters kept.
    void reset() { sqlite3_reset(m_statement); }

    [[nodiscard]] int bindInteger(int i, std::int64_t number)
    {
        return sqlite3_bind_int64(m_statement, i, number);
    }
    // The text is bound without a copy: it must stay as it is until the statement has run.
    [[nodiscard]] int bindText(int i, std::string_view text)
    {
        return sqlite3_bind_text(m_statement, i, text.data(), int(text.size()), SQLITE_STATIC);
    }
    // The bytes of text as a blob, without a copy, as bindText binds them.
    [[nodiscard]] int bindBlob(int i, std::string_view bytes)
    {
        return sqlite3_bind_blob(m_statement, i, bytes.data(), int(bytes.size()), SQLITE_STATIC);
    }
    // An object of the program handed to a function that the statement calls, under type: it
    // must stay where it is while the statement is used.
    [[nodiscard]] int bindPointer(int i, void *object, const char *type)
    {
        return sqlite3_bind_pointer(m_statement, i, object, type, nullptr);
    }
    // A value as the record set writes it. A text is bound without a copy unless copy is set:
    // without one it must stay as it is until the statement has run.
    [[nodiscard]] int bindValue(int i, const Value &value, bool copy = false)
    {
        switch (value.kind()) {
        case Value::Kind::Empty:
        case Value::Kind::Null:
            return sqlite3_bind_null(m_statement, i);
        case Value::Kind::Text:
            return sqlite3_bind_text(m_statement, i, value.text().c_str(), int(value.text().size()),
                copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
        case Value::Kind::Integer:
            return sqlite3_bind_int64(m_statement, i, value.integer());
        case Value::Kind::Double:
            return sqlite3_bind_double(m_statement, i, value.real());
        case Value::Kind::Boolean:
            return sqlite3_bind_int(m_statement, i, value.boolean() ? -1 : 0);
        }
        return SQLITE_MISUSE;
    }

    std::int64_t integerAt(int i) const { return sqlite3_column_int64(m_statement, i); }

    // Reads column i of the current row as readValue reads a stored value.
    void read(int i, ColumnKind kind, bool utf8, bool &exact, Value &value) const
    {
        readValue(sqlite3_column_value(m_statement, i), kind, utf8, exact, value);
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace purgeval::engine
