#include "support/BatchRun.h"

#include "app/BatchRunner.h"

#include <cstdlib>
#include <sstream>

namespace purgeval::test {

BatchRun batch(const Practice &practice, const std::vector<std::string> &args)
{
    return batch(practice.prefix(), args);
}

BatchRun batch(const std::filesystem::path &prefix, const std::vector<std::string> &args)
{
#ifndef _WIN32
    // As the program is started on Linux, with the prefix in WINEPREFIX (start-up errors say
    // where the prefix came from).
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
#endif
    std::ostringstream out, err;
    int status = app::runBatch(args, out, err, prefix);
#ifndef _WIN32
    ::unsetenv("WINEPREFIX");
#endif
    return {status, out.str(), err.str()};
}

} // namespace purgeval::test
