#pragma once

// What a practice file holds when SQLite refuses it as a database: told from its first bytes,
// so that the error says what was found (an Access file, an empty file, a workbook) instead of
// only what was not.

#include <filesystem>
#include <string>

namespace purgeval::engine {

// The French text of the error for file, which is not a SQLite database ("Ce fichier est une
// base Access (Jet 4, Access 2000 à 2003), pas une base de données SQLite"). Reads at most the
// file's first few hundred bytes; a file that cannot be read is said to be of unknown format.
std::string notADatabase(const std::filesystem::path &file);

// Whether file is empty: SQLite would take it for a database with no table.
bool isEmptyFile(const std::filesystem::path &file);

} // namespace purgeval::engine
