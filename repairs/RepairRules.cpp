#include "repairs/RepairRules.h"

#include "workstation/Regional.h"

#include <algorithm>

namespace purgeval::repairs {

namespace {

// A field value read as a number: a number as it is, a text under the regional settings.
std::optional<double> numberOf(const Value &value)
{
    if (value.isNumber())
        return value.real();
    if (value.isText())
        return regional::readNumber(value.text());
    return std::nullopt;
}

} // namespace

int famindex(const Value &codeSecu, const Value &coefficient)
{
    if (codeSecu.isNull() || coefficient.isNull())
        return 15;
    if (regional::trim(codeSecu.toText()) != "SPR")
        return 15;
    std::optional<double> number = numberOf(coefficient);
    if (!number || *number == 55 || *number == 65)
        return 15;
    return 14;
}

bool countsAsNumber(const Value &amount)
{
    // VB's IsNumeric takes True and False for -1 and 0.
    return amount.kind() == Value::Kind::Boolean || numberOf(amount).has_value();
}

std::optional<std::int32_t> wholeNumber(const Value &value)
{
    if (value.kind() == Value::Kind::Boolean)
        return value.boolean() ? -1 : 0;
    std::optional<double> number = numberOf(value);
    if (!number)
        return std::nullopt;
    return regional::roundToLong(*number);
}

std::string pointToComma(std::string amount)
{
    std::replace(amount.begin(), amount.end(), '.', ',');
    return amount;
}

std::string leftCharacters(std::string_view text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < count; ++characters) {
        ++end;
        // Continuation bytes (10xxxxxx) belong to the character that their lead byte starts.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(text.substr(0, end));
}

std::optional<std::string> mendAlarmWording(std::string_view description)
{
    std::size_t at = description.find(kOldAlarmWording);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string mended(description.substr(0, at));
    mended += kNewAlarmWording;
    mended += description.substr(at + kOldAlarmWording.size());
    return mended;
}

} // namespace purgeval::repairs
