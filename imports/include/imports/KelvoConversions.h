#pragma once

// The conversions the Kelvo imports share: amounts between francs and euros at the fixed rate,
// and a day/month/year date text turned into the reversed date text yyyymmdd that acts,
// receipts, payments and comments keep. They touch no database.
//
// An amount comes in as a variant, in practice the trimmed text a workbook cell shows ("12,50");
// it goes out as a number rounded to 2 decimals, or "" for an empty amount, or the empty value
// after the message "Ce n'est pas un chiffre" for one that is not a number, which the caller
// shows and notes with the cell the amount came from.
//
// The practice software keeps them in its module "Module1"; the functions keep their names
// there, the file is named for what it holds.

#include "engine/Value.h"

#include <functional>
#include <string>
#include <string_view>

namespace purgeval::imports {

// Francs for one euro.
constexpr double kTauxEuro = 6.55957;

// Shows a message about the amount being converted, in a message box.
using TellUser = std::function<void(const std::string &message)>;

// amount / 6.55957, rounded to 2 decimals.
engine::Value FrancsEnEuros(const engine::Value &amount, const TellUser &tell);
// amount x 6.55957, rounded to 2 decimals.
engine::Value EurosEnFrancs(const engine::Value &amount, const TellUser &tell);

// The last 4 characters of date, then the last 2 of its first 5, then its first 2:
// "25/12/2005" gives "20051225". Positions only, nothing checked: "1/2/2003" gives
// "2003/21/", "" gives "".
std::string DateInversee(std::string_view date);

} // namespace purgeval::imports
