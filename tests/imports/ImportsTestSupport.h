#pragma once

// What the import tests share: a practice whose commands are the imports' own, a readable form of
// stored rows and their comparison with a reference dump kept beside the tests.

#include "imports/Imports.h"
#include "support/CommandPractice.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::test {

// A practice whose commands are the imports' (imports::kCommands), run by control name.
class Practice : public CommandPractice
{
public:
    explicit Practice(bool withPathDatabase = true)
        : CommandPractice(imports::kCommands, withPathDatabase)
    {
    }
};

std::string describeRow(const Row &row);

// Every record of a table of the catalogue, in the order they were appended, one field a line
// ("Nom: \"Dupont\""), each record headed by its number.
std::string dumpTable(const std::filesystem::path &database, std::string_view table);

// Expects text to equal the reference file tests/imports/<name>. With PURGEVAL_UPDATE_DUMPS=1 in
// the environment the file is written instead, to be read over before it is committed.
void expectReference(const std::string &text, const std::string &name);

} // namespace purgeval::test
