#pragma once

// The start-up: the path database "C:\CheminOrvane.mdb" tells where the practice's files are.
// Its table Chemin's first record gives the base folder (LeChemin) and the parent of the data
// folder (CheminBase). A Null in either reads as the empty text; values are used as read.

#include "engine/Engine.h"

#include <optional>
#include <string>

namespace purgeval {

struct Folders
{
    std::string cheminRacine; // the base folder
    std::string cheminFichiers; // the data folder: CheminBase & "\Fichiers", no trailing "\"
};

// The folders, or nothing when the base folder is empty (the program then ends at once,
// silently). Throws Error when the path database is missing or cannot be read.
std::optional<Folders> startUp(data::Engine &engine);

} // namespace purgeval
