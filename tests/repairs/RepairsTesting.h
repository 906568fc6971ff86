#pragma once

// Small helpers of the repair tests: a practice whose commands are the repairs' own, writing
// fixture records with their values bound and reading one column back in record order.

#include "engine/SqlText.h"
#include "engine/Value.h"
#include "repairs/Repairs.h"
#include "support/CommandPractice.h"
#include "support/ValuePrint.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace purgeval::test {

// A practice whose commands are the repairs' (repairs::kCommands), run by control name.
class Practice : public CommandPractice
{
public:
    explicit Practice(bool withPathDatabase = true)
        : CommandPractice(repairs::kCommands, withPathDatabase)
    {
    }
};

using Fields = std::vector<std::pair<std::string, engine::Value>>;

// A text as an SQL literal, for the tests' own queries.
inline std::string textLiteral(std::string_view text)
{
    std::string literal = "'";
    for (char c : text)
        literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

// One record of a fixture, its values bound.
inline Script insertInto(std::string_view table, const Fields &fields)
{
    std::string names, marks;
    std::vector<engine::Value> values;
    for (const auto &[name, value] : fields) {
        names += (names.empty() ? "" : ", ") + engine::quoteIdentifier(name);
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(value);
    }
    return Script(
        "INSERT INTO " + engine::quoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")",
        std::move(values));
}

// The first column of a query's rows.
inline std::vector<engine::Value> column(
    const Practice &practice, std::string_view file, const std::string &sql)
{
    std::vector<engine::Value> values;
    for (const Row &row : practice.query(file, sql))
        values.push_back(row.at(0));
    return values;
}

} // namespace purgeval::test
