#include "imports/Module1.h"

#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <cmath>
#include <optional>

namespace purgeval {

namespace {

// Rounds to 2 decimals: the double as stored is scaled by 100 and rounded to the nearest whole
// number, an exact half to the even one, so 2500 euros give 16398.92 francs (16398.925 scaled
// is 1639892.5 as a double).
double roundToCents(double value)
{
    return std::nearbyint(value * 100) / 100;
}

// The number an amount holds, as VB's IsNumeric and multiplication by 1 see it: a number, a
// Boolean (-1 or 0), or text that reads as a number under the regional settings.
std::optional<double> numberOf(const Value &amount)
{
    switch (amount.kind()) {
    case Value::Kind::Integer:
    case Value::Kind::Double:
        return amount.real();
    case Value::Kind::Boolean:
        return amount.boolean() ? -1.0 : 0.0;
    case Value::Kind::Text:
        return regional::readNumber(amount.text());
    default:
        return std::nullopt; // Null is not a number
    }
}

template <typename Convert> Value convertAmount(const Value &amount, Ui &ui, Convert convert)
{
    // The empty value equals "" too.
    if (amount.isEmpty() || (amount.isText() && amount.text().empty()))
        return Value("");
    std::optional<double> number = numberOf(amount);
    if (!number) {
        ui.showMessage("Ce n'est pas un chiffre");
        return Value();
    }
    double result = roundToCents(convert(*number));
    if (!std::isfinite(result))
        throw Error("Dépassement de capacité");
    return Value(result);
}

// Where a text's n-th character starts (characters, not bytes, as the practice software
// counts them); the text's size when it has fewer.
std::size_t characterOffset(std::string_view text, std::size_t n)
{
    std::size_t offset = 0;
    while (n > 0 && offset < text.size()) {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
        --n;
    }
    return offset;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string_view left(std::string_view text, std::size_t n)
{
    return text.substr(0, characterOffset(text, n));
}

std::string_view right(std::string_view text, std::size_t n)
{
    std::size_t count = characterCount(text);
    return count <= n ? text : text.substr(characterOffset(text, count - n));
}

} // namespace

Value FrancsEnEuros(const Value &amount, Ui &ui)
{
    return convertAmount(amount, ui, [](double francs) { return francs * 1 / kTauxEuro; });
}

Value EurosEnFrancs(const Value &amount, Ui &ui)
{
    return convertAmount(amount, ui, [](double euros) { return euros * kTauxEuro; });
}

std::string DateInversee(std::string_view date)
{
    return std::string(right(date, 4)) + std::string(right(left(date, 5), 2))
        + std::string(left(date, 2));
}

} // namespace purgeval
