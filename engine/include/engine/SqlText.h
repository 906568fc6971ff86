#pragma once

// Small text helpers for the SQL the engine layer builds (names are matched as Jet does with
// equalsAsciiNoCase, workstation/Characters.h).

#include <string>
#include <string_view>

namespace purgeval::engine {

// A name as a SQL identifier: "Règlements", with any double quote doubled.
std::string quoteIdentifier(std::string_view name);

} // namespace purgeval::engine
