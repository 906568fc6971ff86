#pragma once

// Small text helpers for the SQL the engine layer builds and for Jet's name matching.

#include <string>
#include <string_view>

namespace purgeval::data {

// A name as a SQL identifier: "Règlements", with any double quote doubled.
std::string quoteIdentifier(std::string_view name);

// Equal without regard to ASCII case, as Jet matches table and field names.
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace purgeval::data
