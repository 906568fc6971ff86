#pragma once

// Values in and out of SQLite: a stored value read as a record set's field reads it, a value
// given back to SQLite as the record set writes it, and which failures are the whole file's.
// Inline: they run for every column of every record a walk reads or writes.

#include "engine/Column.h"
#include "engine/Value.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace purgeval::engine {

// Reads a stored value as a field reads it into value (a text into the text value holds,
// without allocating anew): a yes/no column's number as true or false, a blob as its text.
// exact turns false when writing the value back would not store what is stored (a yes/no
// column holding something else than 0 or -1, a blob).
//
// Values from sqlite3_column_value are unprotected: safe here, since a connection is only ever
// used by one thread.
inline void readValue(sqlite3_value *stored, ColumnKind kind, bool utf8, bool &exact, Value &value)
{
    switch (sqlite3_value_type(stored)) {
    case SQLITE_NULL:
        value = Value::null();
        return;
    case SQLITE_INTEGER: {
        std::int64_t number = sqlite3_value_int64(stored);
        if (kind == ColumnKind::YesNo) {
            exact = exact && (number == 0 || number == -1);
            value = Value(number != 0);
        } else {
            value = Value(number);
        }
        return;
    }
    case SQLITE_FLOAT:
        if (kind == ColumnKind::YesNo) {
            exact = false;
            value = Value(sqlite3_value_double(stored) != 0);
        } else {
            value = Value(sqlite3_value_double(stored));
        }
        return;
    case SQLITE_BLOB:
        exact = false;
        [[fallthrough]];
    default: {
        // A UTF-8 file's text is taken as stored: asking for it with a terminating zero would
        // make SQLite copy it first.
        const void *bytes = utf8 ? sqlite3_value_blob(stored) : sqlite3_value_text(stored);
        value.assignText(bytes ? static_cast<const char *>(bytes) : "",
            std::size_t(sqlite3_value_bytes(stored)));
        return;
    }
    }
}

// Whether writing after stores exactly what before, read from the file, is: the same kind and
// the same value (a decimal to the bit).
inline bool sameStored(const Value &before, const Value &after)
{
    if (before.kind() != after.kind())
        return false;
    if (before.kind() == Value::Kind::Double) {
        double a = before.real(), b = after.real();
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    return before == after;
}

// Whether after, written over before, leaves the value as the report counts it unchanged: a
// number rewritten as the same number of another kind (5 and 5.0 in a column that keeps what
// it is given) is no change.
inline bool sameValue(const Value &before, const Value &after)
{
    return before == after
        || (before.isNumber() && after.isNumber() && before.real() == after.real());
}

// Whether a set-based statement's failure is the whole file's (locked, full, unreadable, out of
// memory): writing its records one at a time would meet it again, after another wait for the
// lock, so the walk stops there instead of falling back to the record-by-record write.
inline bool wholeFileFailure(int code)
{
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
        return true;
    default:
        return false;
    }
}

// Gives value as the result of a function called by a statement, stored as Statement::bindValue
// stores it.
inline void resultValue(sqlite3_context *context, const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null:
        sqlite3_result_null(context);
        return;
    case Value::Kind::Text:
        sqlite3_result_text(
            context, value.text().c_str(), int(value.text().size()), SQLITE_TRANSIENT);
        return;
    case Value::Kind::Integer:
        sqlite3_result_int64(context, value.integer());
        return;
    case Value::Kind::Double:
        sqlite3_result_double(context, value.real());
        return;
    case Value::Kind::Boolean:
        sqlite3_result_int(context, value.boolean() ? -1 : 0);
        return;
    }
}

} // namespace purgeval::engine
