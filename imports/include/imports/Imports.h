#pragma once

// Entry points of the imports from other practice systems.

#include "job/JobContext.h"

namespace purgeval {

// "Récup Données Kelvo": patients, then acts and comments, then payments.
void cmd_RécupKelvo_Click(JobContext &job);
// "Récup Patients Médaroque", reading the NbPatients box.
void RecupPatientMédaroque_Click(JobContext &job);
// "Récup Données Orvane Dos": the DOS care-code file.
void cmdRecupDonneesOrvaneDos_Click(JobContext &job);

} // namespace purgeval
