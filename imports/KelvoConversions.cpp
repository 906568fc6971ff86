#include "imports/KelvoConversions.h"

#include "workstation/Characters.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <cmath>
#include <optional>

namespace purgeval::imports {

namespace {

// Rounds to 2 decimals: the double as stored is scaled by 100 and rounded to the nearest whole
// number, an exact half to the even one, so 2500 euros give 16398.92 francs (16398.925 scaled
// is 1639892.5 as a double).
double roundToCents(double value)
{
    return std::nearbyint(value * 100) / 100;
}

template <typename Convert>
engine::Value convertAmount(const engine::Value &amount, const TellUser &tell, Convert convert)
{
    // The empty value equals "" too.
    if (amount.isEmpty() || (amount.isText() && amount.text().empty()))
        return engine::Value("");
    std::optional<double> number = amount.number();
    if (!number) {
        tell("Ce n'est pas un chiffre");
        return engine::Value();
    }
    double result = roundToCents(convert(*number));
    if (!std::isfinite(result))
        throw workstation::Error("Dépassement de capacité");
    return engine::Value(result);
}

} // namespace

engine::Value FrancsEnEuros(const engine::Value &amount, const TellUser &tell)
{
    return convertAmount(amount, tell, [](double francs) { return francs * 1 / kTauxEuro; });
}

engine::Value EurosEnFrancs(const engine::Value &amount, const TellUser &tell)
{
    return convertAmount(amount, tell, [](double euros) { return euros * kTauxEuro; });
}

std::string DateInversee(std::string_view date)
{
    return workstation::rightCharacters(date, 4)
        + workstation::rightCharacters(workstation::leftCharacters(date, 5), 2)
        + workstation::leftCharacters(date, 2);
}

} // namespace purgeval::imports
