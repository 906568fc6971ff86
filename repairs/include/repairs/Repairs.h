#pragma once

// Entry points of the repair and maintenance commands.
//
// Each keeps the name of the practice software's own event procedure (its button's control name
// and "_Click"), spelling included, so that one search finds a command in both programs:
// Command1 and Command2 are buttons that were never renamed, and "cmdRepartionPointVirgule" is
// spelled so (sic: "Repartion") in the practice software.

#include "job/CommandFrame.h"
#include "job/JobContext.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace purgeval::repairs {

// "Transfert Patients": every patient of Patient.mdb into Patient1.mdb.
void Command1_Click(job::JobContext &job);
// "Creation Codes Actes": the care codes of each practitioner from the acts.
void cmdCreationCodeActes_Click(job::JobContext &job);
// "Réparation point en Virgule".
void cmdRepartionPointVirgule_Click(job::JobContext &job);
// "Réparation Règlements".
void RepReglements_Click(job::JobContext &job);
// "Réparation Demandes d'Entente".
void cmdRepDemEntente_Click(job::JobContext &job);
// "Praticien3 DURLAC".
void cmdChangeNumPraticienDURLAC_Click(job::JobContext &job);
// "Validation des Actes", reading the LaDateValidation box, and "Validation des HN".
void Command2_Click(job::JobContext &job);
void ValideHN_Click(job::JobContext &job);

// Their buttons, each named after its control, as the command table lists them
// (app/CommandTable.cpp gives the tab order).
inline constexpr job::Command Command1_Command {
    "Command1", "Transfert Patients", Command1_Click, job::BusyCursor::None, "Transfert terminé !"};
inline constexpr job::Command cmdCreationCodeActes_Command {"cmdCreationCodeActes",
    "Creation Codes Actes", cmdCreationCodeActes_Click, job::BusyCursor::None,
    "Opération terminée !"};
inline constexpr job::Command cmdRepartionPointVirgule_Command {"cmdRepartionPointVirgule",
    "Réparation point en Virgule", cmdRepartionPointVirgule_Click, job::BusyCursor::AroundJob,
    "Opération terminée !!!"};
// No closing message, as the practice software shows none.
inline constexpr job::Command RepReglements_Command {
    "RepReglements", "Réparation Règlements", RepReglements_Click, job::BusyCursor::None, ""};
inline constexpr job::Command cmdRepDemEntente_Command {"cmdRepDemEntente",
    "Réparation Demandes d'Entente", cmdRepDemEntente_Click, job::BusyCursor::AroundJob,
    "Opération effectuée avec succès !!!"};
inline constexpr job::Command cmdChangeNumPraticienDURLAC_Command {"cmdChangeNumPraticienDURLAC",
    "Praticien3 DURLAC", cmdChangeNumPraticienDURLAC_Click, job::BusyCursor::None, "Fin"};
inline constexpr job::Command Command2_Command {"Command2", "Validation des Actes", Command2_Click,
    job::BusyCursor::None, "Opération terminée !"};
inline constexpr job::Command ValideHN_Command {
    "ValideHN", "Validation des HN", ValideHN_Click, job::BusyCursor::None, "Opération terminée !"};

// Every command of the repairs.
inline constexpr std::array kCommands {Command1_Command, cmdCreationCodeActes_Command,
    cmdRepartionPointVirgule_Command, RepReglements_Command, cmdRepDemEntente_Command,
    cmdChangeNumPraticienDURLAC_Command, Command2_Command, ValideHN_Command};

// The question asked before "Validation des Actes" runs with typed in LaDateValidation, or
// nothing when typed is a reversed date (regional::isReversedDate). The acts are chosen by
// comparing their reversed dates with the text as typed, character by character: a date typed
// day first ("31/12/2024") selects nearly every act, and an empty box none. The window asks it
// and runs the command only when the user goes on; purgeval-batch refuses unless told to go on.
std::optional<std::string> dateValidationQuestion(std::string_view typed);

} // namespace purgeval::repairs
