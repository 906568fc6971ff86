#pragma once

// The whole content of a database file, for comparing a file before and after (a restore that
// must bring back every table exactly).

#include "support/EnginePractice.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace purgeval::test {

// Every table of the file by name, its rows in rowid order, each with its rowid first and its
// values as stored.
std::map<std::string, std::vector<Row>> contentOf(const std::filesystem::path &file);

} // namespace purgeval::test
