#pragma once

// Entry points of the imports from other practice systems.
//
// Each keeps the name of the practice software's own event procedure (its button's control name
// and "_Click"), accents and spelling included, so that one search finds a command in both
// programs.

#include "job/CommandFrame.h"
#include "job/JobContext.h"

#include <array>

namespace purgeval::imports {

// "Récup Données Kelvo": patients, then acts and comments, then payments.
void cmd_RécupKelvo_Click(job::JobContext &job);
// "Récup Patients Médaroque", reading the NbPatients box.
void RecupPatientMédaroque_Click(job::JobContext &job);
// "Récup Données Orvane Dos": the DOS care-code file.
void cmdRecupDonneesOrvaneDos_Click(job::JobContext &job);

// Their buttons, each named after its control, as the command table lists them
// (app/CommandTable.cpp gives the tab order). The Kelvo import sets the busy cursor around each
// of its three parts and says when each is done; the care-code import keeps it until its
// closing message is closed.
inline constexpr job::Command cmd_RécupKelvo_Command {
    "cmd_RécupKelvo", "Récup Données Kelvo", cmd_RécupKelvo_Click, job::BusyCursor::ByJob, ""};
inline constexpr job::Command RecupPatientMédaroque_Command {"RecupPatientMédaroque",
    "Récup Patients Médaroque", RecupPatientMédaroque_Click, job::BusyCursor::None,
    "Opération effectuée avec succés !!"};
inline constexpr job::Command cmdRecupDonneesOrvaneDos_Command {"cmdRecupDonneesOrvaneDos",
    "Récup Données Orvane Dos", cmdRecupDonneesOrvaneDos_Click, job::BusyCursor::UntilMessageClosed,
    "Opération terminée !"};

// Every command of the imports.
inline constexpr std::array kCommands {
    cmd_RécupKelvo_Command, RecupPatientMédaroque_Command, cmdRecupDonneesOrvaneDos_Command};

} // namespace purgeval::imports
