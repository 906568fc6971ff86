#pragma once

// The null cleanup, "Lancer Purgeval": it sweeps, in this order, Actes, Comptes, FisoinParPrat,
// TabRecet, Cabinet, Praticien and TabPat, giving every Null of a listed field its default
// (cleanup/FieldRules.h). The command frame sets the busy cursor and shows "Opération
// terminée..." once the last table is swept; an error stops the run at the record where it
// occurs, and the later tables are not swept.

#include "job/JobContext.h"

namespace purgeval::cleanup {

void cmdPurgeval_Click(job::JobContext &job);

} // namespace purgeval::cleanup
