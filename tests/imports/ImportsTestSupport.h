#pragma once

// What the import tests share: a readable form of a stored row for failure messages, and a run
// of the real purgeval-batch program on a test practice.

#include "support/Practice.h"

#include <string>
#include <vector>

namespace purgeval::test {

std::string describeRow(const Row &row);

struct BatchRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs purgeval-batch with the practice's prefix as WINEPREFIX and the given arguments.
BatchRun runBatchProgram(const Practice &practice, const std::vector<std::string> &args);

} // namespace purgeval::test
