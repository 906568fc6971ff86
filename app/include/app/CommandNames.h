#pragma once

// The command a user names on purgeval-batch's command line. The control name exactly as the
// window spells it always works; so does the button's caption ("Lancer Purgeval"), and either
// written without regard to case and accents ("cmd_recupkelvo"), as long as it names one
// command only. Names are compared after Unicode's canonical composition (NFC), so that an
// accent typed as a combining mark is the same letter. An unknown name gets the nearest names.

#include "app/CommandTable.h"

#include <string_view>
#include <vector>

namespace purgeval::app {

// The commands name names: the one whose control name it is, or else every command whose
// control name or caption equals it without regard to case and accents (none, one, or several
// when it is ambiguous).
std::vector<const job::Command *> commandsNamed(std::string_view name);

// The commands whose control name or caption is nearest to name (an edit distance on the forms
// without case and accents, or one holding the other), nearest first, at most three; none when
// nothing is near.
std::vector<const job::Command *> nearestCommands(std::string_view name);

} // namespace purgeval::app
