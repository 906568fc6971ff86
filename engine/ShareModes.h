#pragma once

// Another program may hold a practice file open with Windows share modes that keep others from
// writing it (read sharing only) or from opening it at all (no sharing). That holds the file as
// surely as a lock, but SQLite does not take it for one: its Windows VFS then opens the file
// read-only, or gives up opening it after retries of its own. These tell such a hold from a file
// that cannot be written, and wait for its end as for a lock. On Linux no program holds a file
// that way: the file is opened at once.

#include "SqliteConnection.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace purgeval::engine {

class Monitor;

// Whether systemError, an error code of the system (sqlite3_system_errno), is Windows' sharing
// or lock violation: the file or a part of it held by another program.
[[nodiscard]] bool isSharingViolation(int systemError);

// Whether another program holds file with share modes that keep this one from opening it for
// reading and writing.
[[nodiscard]] bool heldByAnotherProgram(const std::filesystem::path &file);

// Opens file as SqliteConnection does, waiting while another program holds it as above: before
// the open, and when the open failed or gave a read-only connection for want of write sharing.
// The wait lasts at most kBusyTimeoutMs in all and ends when monitor is asked to
// stop; waiting is called at each of its steps. nullopt when the file is still held then: the
// caller throws its lock error.
[[nodiscard]] std::optional<SqliteConnection> openUnlessHeld(const std::filesystem::path &file,
    int flags, const char *vfs, const Monitor *monitor, const std::function<void()> &waiting = {});

} // namespace purgeval::engine
