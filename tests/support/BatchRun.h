#pragma once

// purgeval-batch run in the test's process on a test practice: what it printed and its status.

#include "support/Practice.h"

#include <filesystem>
#include <string>
#include <vector>

namespace purgeval::test {

struct BatchRun
{
    int status;
    std::string out;
    std::string err;
};

// Runs the batch runner with args (without the program's name) in the practice's prefix.
BatchRun batch(const Practice &practice, const std::vector<std::string> &args);
// The same in prefix (on Linux with WINEPREFIX set to it, as the program is started).
BatchRun batch(const std::filesystem::path &prefix, const std::vector<std::string> &args);

} // namespace purgeval::test
