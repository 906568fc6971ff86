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
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    std::ostringstream out, err;
    int status = runBatch(args, out, err);
    ::unsetenv("WINEPREFIX");
    return {status, out.str(), err.str()};
}

} // namespace purgeval::test
