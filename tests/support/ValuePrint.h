#pragma once

// Readable test failures: GoogleTest prints a Value (and the rows and maps holding Values) as
// describe() gives it instead of as raw bytes.

#include "engine/Value.h"

#include <ostream>

namespace purgeval::engine {

void PrintTo(const Value &value, std::ostream *out);

} // namespace purgeval::engine
