/*
 * Computes single field values for the repairs; an input that gives no result comes back as 15,
 * false or an empty optional, which the callers turn into a skipped write or an error.
 */
#include "repairs/RepairRules.h"

#include "workstation/Regional.h"

#include <algorithm>

namespace purgeval::repairs {

int famindex(const engine::Value &codeSecu, const engine::Value &coefficient)
{
    if (codeSecu.isNull() || coefficient.isNull())
        return 15;
    if (workstation::regional::trim(codeSecu.toText()) != "SPR")
        return 15;
    // A Boolean coefficient is not taken as a number here.
    std::optional<double> number =
        coefficient.kind() == engine::Value::Kind::Boolean ? std::nullopt : coefficient.number();
    // The empty optional is tested first because the comparisons dereference it. With "SPR", 20
    // gives 14 and 65 gives 15.
    if (!number || *number == 55 || *number == 65)
        return 15;
    return 14;
}

bool countsAsNumber(const engine::Value &amount)
{
    // VB's IsNumeric takes True and False for -1 and 0.
    return amount.number().has_value();
}

std::optional<std::int32_t> wholeNumber(const engine::Value &value)
{
    // VB's True is -1, not 1.
    if (value.kind() == engine::Value::Kind::Boolean)
        return value.boolean() ? -1 : 0;
    std::optional<double> number = value.number();
    if (!number)
        return std::nullopt;
    // CLng rounds halves to even: 2.5 gives 2, 3.5 gives 4.
    return workstation::regional::roundToLong(*number);
}

std::string pointToComma(std::string amount)
{
    std::replace(amount.begin(), amount.end(), '.', ',');
    return amount;
}

std::optional<std::string> mendAlarmWording(std::string_view description)
{
    std::size_t at = description.find(kOldAlarmWording);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string mended(description.substr(0, at));
    mended += kNewAlarmWording;
    // Skips the old wording's length, one byte more than the new one's.
    mended += description.substr(at + kOldAlarmWording.size());
    return mended;
}

} // namespace purgeval::repairs
