#pragma once

// Entry points of the repair and maintenance commands.
//
// Each keeps the name of the practice software's own event procedure (its button's control name
// and "_Click"), spelling included, so that one search finds a command in both programs:
// Command1 and Command2 are buttons that were never renamed, and "cmdRepartionPointVirgule" is
// spelled so (sic: "Repartion") in the practice software.

#include "job/JobContext.h"

namespace purgeval {

// "Transfert Patients": every patient of Patient.mdb into Patient1.mdb.
void Command1_Click(JobContext &job);
// "Creation Codes Actes": the care codes of each practitioner from the acts.
void cmdCreationCodeActes_Click(JobContext &job);
// "Réparation point en Virgule".
void cmdRepartionPointVirgule_Click(JobContext &job);
// "Réparation Règlements".
void RepReglements_Click(JobContext &job);
// "Réparation Demandes d'Entente".
void cmdRepDemEntente_Click(JobContext &job);
// "Praticien3 DURLAC".
void cmdChangeNumPraticienDURLAC_Click(JobContext &job);
// "Validation des Actes", reading the LaDateValidation box, and "Validation des HN".
void Command2_Click(JobContext &job);
void ValideHN_Click(JobContext &job);

} // namespace purgeval
