#pragma once

// The null cleanup, "Lancer Purgeval": it sweeps, in this order, Actes, Comptes, FisoinParPrat,
// TabRecet, Cabinet, Praticien and TabPat, giving every Null of a listed field its default
// (cleanup/FieldRules.h). The command frame sets the busy cursor and shows "Opération
// terminée..." once the last table is swept; an error stops the run at the record where it
// occurs, and the later tables are not swept.

#include "job/CommandFrame.h"
#include "job/JobContext.h"

#include <array>

namespace purgeval::cleanup {

void cmdPurgeval_Click(job::JobContext &job);

// The cleanup's button, as the command table lists it (app/CommandTable.cpp gives the tab
// order).
inline constexpr job::Command cmdPurgeval_Command {"cmdPurgeval", "Lancer Purgeval",
    cmdPurgeval_Click, job::BusyCursor::AroundJob, "Opération terminée..."};

// Every command of the cleanup.
inline constexpr std::array kCommands {cmdPurgeval_Command};

} // namespace purgeval::cleanup
