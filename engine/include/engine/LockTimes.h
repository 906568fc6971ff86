#pragma once

// How long the engine holds a file's write lock and waits for another program's: a batch of
// writes is committed at the first record boundary after kBatchTime; a file locked by another
// program is waited for up to kBusyTimeoutMs (see Database).

#include <chrono>

namespace purgeval::engine {

inline constexpr std::chrono::milliseconds kBatchTime {200};
inline constexpr int kBusyTimeoutMs = 5000;

} // namespace purgeval::engine
