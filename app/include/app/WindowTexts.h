#pragma once

// The texts of the window First and of its dialogs, for both windows (Qt on Linux, Win32 on
// Windows): the title, the menus, the status line, the questions, the lists of backup sets and
// of reports, and the report view's French text read back from a kept report. UTF-8; a leading
// "&" marks a menu's or a button's mnemonic, as both toolkits take it.

#include "app/CommandTable.h"
#include "backup/BackupSet.h"
#include "engine/Monitor.h"
#include "engine/RunReport.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::app::texts {

inline constexpr std::string_view kWindowTitle = "Suppresion des valeurs Null Access";
// The title of the closing messages and of the notices.
inline constexpr std::string_view kApplicationName = "Purgeval";
// The title of the message box that shows an error which stopped a command.
inline constexpr std::string_view kErrorTitle = "Purgeval - erreur";
inline constexpr std::string_view kOutOfMemory = "Mémoire insuffisante";
// The status line's button, which stops the job at its next record boundary.
inline constexpr std::string_view kCancel = "Annuler";

inline constexpr std::string_view kBackupsMenu = "&Sauvegardes";
inline constexpr std::string_view kRestoreAction = "&Restaurer une sauvegarde...";
inline constexpr std::string_view kOpenBackupsAction = "&Ouvrir le dossier des sauvegardes";
inline constexpr std::string_view kReportMenu = "&Rapport";
inline constexpr std::string_view kReportsAction = "&Rapports des commandes...";

// The list of backup sets and the confirmation of a restore.
inline constexpr std::string_view kRestoreTitle = "Restaurer une sauvegarde";
inline constexpr std::string_view kNoBackup = "Aucune sauvegarde.";
inline constexpr std::string_view kBackupsIntro =
    "Sauvegardes prises avant chaque commande qui a écrit, de la plus récente à la plus "
    "ancienne :";
inline constexpr std::string_view kDateColumn = "Date";
inline constexpr std::string_view kCommandColumn = "Commande";
// How a report's command ended, in the list of reports.
inline constexpr std::string_view kEndColumn = "Fin";
inline constexpr std::string_view kFilesColumn = "Fichiers";
inline constexpr std::string_view kRestoreChoose = "&Restaurer...";
inline constexpr std::string_view kRestoreYes = "&Restaurer";
inline constexpr std::string_view kAnswerCancel = "&Annuler";
inline constexpr std::string_view kClose = "&Fermer";
// The folder of backups above the list of sets: its path, copied or opened by a button.
inline constexpr std::string_view kBackupFolderLabel = "Dossier des sauvegardes :";
inline constexpr std::string_view kCopyPath = "&Copier le chemin";
inline constexpr std::string_view kOpenFolder = "&Ouvrir le dossier";
// The restore's place in the status line while it runs.
inline constexpr std::string_view kRestoreCommand = "Restauration";

// The date question of Command2.
inline constexpr std::string_view kDateQuestionTitle = "Validation des Actes";
inline constexpr std::string_view kDateGo = "&Continuer";

// "Outils" > "Vérifier les fichiers...": the check of the practice files and its dialog, whose
// columns are the file, its size, its free space and the check's result (app/Maintenance.h). Its
// mnemonic is the "t", "&Options" taking the "O".
inline constexpr std::string_view kToolsMenu = "Ou&tils";
inline constexpr std::string_view kCheckFilesAction = "&Vérifier les fichiers...";
inline constexpr std::string_view kCheckTitle = "Vérification des fichiers";
inline constexpr std::string_view kFileColumn = "Fichier";
inline constexpr std::string_view kSizeColumn = "Taille";
inline constexpr std::string_view kFreeSpaceColumn = "Espace libre";
inline constexpr std::string_view kResultColumn = "Résultat";
inline constexpr std::string_view kCompact = "&Compacter";
inline constexpr std::string_view kCompactTip =
    "Sauvegarde les fichiers du cabinet, puis les compacte : la place des enregistrements "
    "supprimés est rendue.";
inline constexpr std::string_view kRestoreSoundSet = "&Restaurer la sauvegarde...";
// How the check's text says to restore the set that mends a damaged file.
inline constexpr std::string_view kRestoreSoundSetHint = "bouton « Restaurer la sauvegarde... »";
inline constexpr std::string_view kNoSoundSetTip =
    "Aucune sauvegarde ne contient de copie saine du fichier choisi.";
// What the restore button does for the damaged file chosen.
std::string soundSetTip(std::string_view set, std::string_view file);
// Below the check's findings: all sound, or how many files are damaged.
std::string checkSummary(int damagedFiles);
// A table's records in the check's dialog: "1 234 enregistrements", or "illisible" (none).
std::string recordsText(const std::optional<std::int64_t> &records);

// The reports' view.
inline constexpr std::string_view kReportsTitle = "Rapports des commandes";
inline constexpr std::string_view kNoReport =
    "Aucun rapport : aucune commande n'a encore été lancée sur ce cabinet.";

// How a backup set or a report names the command that made it: its caption and control name
// ("Lancer Purgeval (cmdPurgeval)"); the sets a restore saved are said as such.
std::string commandTitle(std::string_view controlName);
// The Windows paths of the files of set, separated by separator.
std::string filesOf(const backup::BackupInfo &set, std::string_view separator);
// The confirmation asked before set is restored: its name, command and date, its files.
std::string restoreQuestion(const backup::BackupInfo &set);
// Said when the folder of backups does not exist yet, and when no file manager opens it.
std::string noBackupFolder(std::string_view folder);
std::string backupFolderNotOpened(std::string_view folder);

// The status line while a command runs: the caption of its button, the file at work or the
// one whose lock it waits for, its records done out of the total, and whether a stop was asked.
// Empty when no command runs. commands: the window's command table.
std::string progressText(const engine::Monitor::Snapshot &now, bool cancelRequested,
    const std::vector<job::Command> &commands);

// The commands of a kept report (purgeval-batch --report's JSON), read back; none when the
// file cannot be read or holds no command.
std::vector<engine::CommandReport> readReport(const std::filesystem::path &file);
// The report view's text for a kept report: each command's report in French, titled by
// commandTitle, or a line saying that the file cannot be read.
std::string reportText(const std::filesystem::path &file);

} // namespace purgeval::app::texts
