#pragma once

// The SQLite connection under a practice file that the engine opened, which the engine keeps
// to itself: a test that watches what the engine's own connection does (an update hook) or
// holds it to a limit (the length of a value) catches it as SQLite hands it to the extensions
// loaded into every new connection.

#include <sqlite3.h>

#include <functional>
#include <string_view>

namespace purgeval::test {

// The connection that the engine opened while open ran; file names it in a failure.
sqlite3 *connectionOpenedBy(std::string_view file, const std::function<void()> &open);

// Opens the practice file through opener (a job, or a test's practice) as a command opens it,
// and gives the connection that the engine opened for it; a later open of the file within the
// command gives the same one. The file must not be open in the command yet.
template <typename Opener> sqlite3 *engineConnection(Opener &opener, std::string_view file)
{
    return connectionOpenedBy(file, [&] { opener.open(file); });
}

} // namespace purgeval::test
