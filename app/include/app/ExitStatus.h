#pragma once

// The statuses purgeval-batch exits with, which the report of each command records as well.

namespace purgeval::app {

enum ExitStatus {
    kExitOk = 0,
    kExitError = 1,
    kExitUsage = 2,
    kExitNoBaseFolder = 3,
    kExitStartUpFailed = 4,
    kExitRefused = 5
};

} // namespace purgeval::app
