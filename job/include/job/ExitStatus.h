#pragma once

// The statuses a command ends with, which its report records and purgeval-batch exits with
// (app/ExitStatus.h adds the program's own).

namespace purgeval::job {

enum ExitStatus { kExitOk = 0, kExitError = 1, kExitRefused = 5 };

} // namespace purgeval::job
