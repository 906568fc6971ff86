#include "support/BatchRun.h"

#include "app/BatchRunner.h"

#include <sstream>

namespace purgeval::test {

BatchRun batch(const Practice &practice, const std::vector<std::string> &args)
{
    std::ostringstream out, err;
    int status = runBatch(args, out, err, practice.prefix());
    return {status, out.str(), err.str()};
}

} // namespace purgeval::test
