#pragma once

// The start-up: the path database "C:\CheminOrvane.mdb" tells where the practice's files are.
// Its table Chemin's first record gives the base folder (LeChemin) and the parent of the data
// folder (CheminBase). A Null in either reads as the empty text; values are used as read,
// except that the separators ("\\" or "/") ending CheminBase are dropped before "\\Fichiers".
// Before reading it, the start-up removes the copies that dry runs whose process is gone left
// in the temporary folder.

#include "engine/Engine.h"
#include "workstation/Error.h"

#include <optional>
#include <string>

namespace purgeval::job {

struct Folders
{
    std::string cheminRacine; // the base folder
    std::string cheminFichiers; // the data folder: CheminBase & "\Fichiers", no trailing "\"
};

// The folders, or nothing when the base folder is empty (the program then ends at once,
// silently). Throws StartUpError when the path database is missing or cannot be read.
std::optional<Folders> startUp(engine::Engine &engine);

// Where the start-up looked, for a user who has to find out why it failed: the path
// database's Windows path and, off Windows, the Wine-like prefix with where it came from
// (WINEPREFIX, or the default ~/.wine), the Linux path searched and how to choose another
// prefix. Several lines, no final line break.
std::string whereStartUpLooked(const engine::Engine &engine);

// Why the start-up ended the program, for standard error: the base folder is empty or absent,
// with where the path database was read. One line, no final line break.
std::string emptyBaseFolder(const engine::Engine &engine);

// The start-up's error: the engine's error as it stands (the same type, file and text), its
// what() followed by whereStartUpLooked on lines of their own.
class StartUpError : public workstation::Error
{
public:
    StartUpError(const workstation::Error &error, const std::string &where)
        : workstation::Error(error), m_full(std::string(error.what()) + "\n" + where)
    {
    }
    const char *what() const noexcept override { return m_full.c_str(); }

private:
    std::string m_full;
};

} // namespace purgeval::job
