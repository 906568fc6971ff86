#include "imports/KelvoConversions.h"

#include "workstation/Characters.h"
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

template <typename Convert>
Value convertAmount(const Value &amount, const TellUser &tell, Convert convert)
{
    // The empty value equals "" too.
    if (amount.isEmpty() || (amount.isText() && amount.text().empty()))
        return Value("");
    std::optional<double> number = amount.number();
    if (!number) {
        tell("Ce n'est pas un chiffre");
        return Value();
    }
    double result = roundToCents(convert(*number));
    if (!std::isfinite(result))
        throw Error("Dépassement de capacité");
    return Value(result);
}

} // namespace

Value FrancsEnEuros(const Value &amount, const TellUser &tell)
{
    return convertAmount(amount, tell, [](double francs) { return francs * 1 / kTauxEuro; });
}

Value EurosEnFrancs(const Value &amount, const TellUser &tell)
{
    return convertAmount(amount, tell, [](double euros) { return euros * kTauxEuro; });
}

std::string DateInversee(std::string_view date)
{
    return rightCharacters(date, 4) + rightCharacters(leftCharacters(date, 5), 2)
        + leftCharacters(date, 2);
}

} // namespace purgeval
