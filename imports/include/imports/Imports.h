#pragma once

// Entry points of the imports from other practice systems.
//
// Each keeps the name of the practice software's own event procedure (its button's control name
// and "_Click"), accents and spelling included, so that one search finds a command in both
// programs.

#include "job/JobContext.h"

namespace purgeval::imports {

// "Récup Données Kelvo": patients, then acts and comments, then payments.
void cmd_RécupKelvo_Click(job::JobContext &job);
// "Récup Patients Médaroque", reading the NbPatients box.
void RecupPatientMédaroque_Click(job::JobContext &job);
// "Récup Données Orvane Dos": the DOS care-code file.
void cmdRecupDonneesOrvaneDos_Click(job::JobContext &job);

} // namespace purgeval::imports
