#pragma once

// What the import tests share: a readable form of stored rows, their comparison with a reference
// dump kept beside the tests, and a run of the real purgeval-batch program on a test practice.

#include "support/Practice.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::test {

std::string describeRow(const Row &row);

// Every record of a table of the catalogue, in the order they were appended, one field a line
// ("Nom: \"Dupont\""), each record headed by its number.
std::string dumpTable(const std::filesystem::path &database, std::string_view table);

// Expects text to equal the reference file tests/imports/<name>. With PURGEVAL_UPDATE_DUMPS=1 in
// the environment the file is written instead, to be read over before it is committed.
void expectReference(const std::string &text, const std::string &name);

struct BatchRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs purgeval-batch with the practice's prefix as WINEPREFIX and the given arguments.
BatchRun runBatchProgram(const Practice &practice, const std::vector<std::string> &args);

} // namespace purgeval::test
