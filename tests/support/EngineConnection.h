#pragma once

// The SQLite connection under a practice file that the engine opened, which the engine keeps
// to itself: a test that watches what the engine's own connection does (an update hook) or
// holds it to a limit (the length of a value) catches it as SQLite hands it to the extensions
// loaded into every new connection.

#include "job/JobContext.h"

#include <sqlite3.h>

#include <string_view>

namespace purgeval::test {

// Opens the practice file through the job, as a command opens it, and gives the connection
// that the engine opened for it; a later open of the file within the command gives the same
// one. The file must not be open in the command yet.
sqlite3 *engineConnection(JobContext &job, std::string_view file);

} // namespace purgeval::test
