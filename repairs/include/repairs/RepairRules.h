#pragma once

// The rules on single values that the repair and maintenance commands apply: pure functions
// over field values, with no database, so that a table of cases covers each of them. The jobs
// that use them read the fields and write the results.

#include "engine/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace purgeval::repairs {

// The famindex of a care code generated from an act: 14 when the act's CodeSecu, trimmed, is
// "SPR" exactly (capitals count) and its Coefficient, trimmed and read as a number, is neither
// 55 nor 65; otherwise 15. A Null, or a Coefficient that does not read as a number (the empty
// text, letters), gives 15.
int famindex(const engine::Value &codeSecu, const engine::Value &coefficient);

// Whether a payment amount holds a number: a number, or a text that reads as one under the
// regional settings, spaces around allowed. Null and the empty text do not.
bool countsAsNumber(const engine::Value &amount);

// The whole number that VB's CLng gives for a field value (half to even, 32-bit); nothing for
// Null, for a text that is not a number and for a value out of range.
std::optional<std::int32_t> wholeNumber(const engine::Value &value);

// The amount with every full stop turned into a comma.
std::string pointToComma(std::string amount);

// The wording that the alarms about agreement requests used to carry, with its apostrophe
// doubled, and the wording that replaces it.
inline constexpr std::string_view kOldAlarmWording = "Avez-vous créé la demande d''entente";
inline constexpr std::string_view kNewAlarmWording = "Avez-vous créé la demande d'entente";

// The description with the old wording replaced by the new one where it first stands, the rest
// kept as it is; nothing when the description does not hold the old wording.
std::optional<std::string> mendAlarmWording(std::string_view description);

} // namespace purgeval::repairs
