#pragma once

// The null cleanup, "Lancer Purgeval": the seven table sweeps in their order.

#include "app/JobContext.h"

namespace purgeval {

void cmdPurgeval_Click(JobContext &job);

} // namespace purgeval
