#pragma once

// The statuses purgeval-batch exits with: those a command ends with, which the report of each
// command records as well (job/ExitStatus.h), and the program's own.

#include "job/ExitStatus.h"

namespace purgeval::app {

enum ExitStatus { kExitUsage = 2, kExitNoBaseFolder = 3, kExitStartUpFailed = 4 };

} // namespace purgeval::app
