#pragma once

// The steps of "Récup Données Kelvo" after its patients: each reads one workbook of the Kelvo
// export under C:\TAVO\, with its own busy cursor and closing message.

#include "job/JobContext.h"

namespace purgeval::imports {

// The acts and comments of C:\TAVO\ACTESTAVO.XLS into Actes and Commentaires.
void RecupActesKelvo(job::JobContext &job);
// The payments of C:\TAVO\REGLTAVO.XLS, each a numbered receipt in TabRecet and its payment in
// Règlements.
void RecupReglementsKelvo(job::JobContext &job);

} // namespace purgeval::imports
