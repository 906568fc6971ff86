#pragma once

// What a run says about itself at the head of its report, the one purgeval-batch --report
// writes and those the command frame keeps (job/KeptReports.h): the program and its version,
// the prefix and the data folder it works on.

#include "engine/Engine.h"
#include "job/StartUp.h"

#include <string_view>

namespace purgeval::app {

// Says in the engine's report what the run works on: program, version, prefix, and, once the
// start-up has found it, the data folder (its Windows path and where it is on this machine).
void describeRun(engine::Engine &engine, std::string_view program, const job::Folders *folders);

} // namespace purgeval::app
