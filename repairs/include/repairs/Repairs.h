#pragma once

// Entry points of the repair and maintenance commands.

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
