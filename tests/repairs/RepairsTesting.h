#pragma once

// Small helpers of the repair tests: writing fixture records as SQL literals and reading one
// column back in record order.

#include "engine/SqlText.h"
#include "engine/Value.h"
#include "support/Practice.h"
#include "support/ValuePrint.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace purgeval::test {

using Fields = std::vector<std::pair<std::string, Value>>;

// A value as an SQL literal, for fixtures the test writes itself.
inline std::string literal(const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null:
        return "NULL";
    case Value::Kind::Text: {
        std::string quoted = "'";
        for (char c : value.text())
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    }
    case Value::Kind::Integer:
        return std::to_string(value.integer());
    case Value::Kind::Double:
        return std::to_string(value.real());
    case Value::Kind::Boolean:
        return value.boolean() ? "-1" : "0";
    }
    return "NULL";
}

inline std::string insertInto(std::string_view table, const Fields &fields)
{
    std::string names, values;
    for (const auto &[name, value] : fields) {
        names += (names.empty() ? "" : ", ") + data::quoteIdentifier(name);
        values += (values.empty() ? "" : ", ") + literal(value);
    }
    return "INSERT INTO " + data::quoteIdentifier(table) + " (" + names + ") VALUES (" + values
        + ");";
}

// The first column of a query's rows.
inline std::vector<Value> column(
    const Practice &practice, std::string_view file, const std::string &sql)
{
    std::vector<Value> values;
    for (const Row &row : practice.query(file, sql))
        values.push_back(row.at(0));
    return values;
}

} // namespace purgeval::test
