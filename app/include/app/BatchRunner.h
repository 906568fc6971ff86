#pragma once

// purgeval-batch: the start-up and the commands of the window, with no window, for scripted
// and scheduled runs.
//
//   purgeval-batch [--nb-patients TEXT] [--date-validation TEXT] [--date-telle-quelle]
//                  [--dry-run] [--report FILE] COMMAND...
//   purgeval-batch --list-backups | --restore SET
//   purgeval-batch [--report FILE] --verifier | --compacter
//   purgeval-batch --list | --help | --version      (each alone)
//
// A COMMAND is a button's control name or caption, also without regard to case and accents
// (CommandNames.h). --dry-run runs the commands on copies of the files; --report writes what
// each command read and changed as JSON, after a failure as well, to a place checked before
// anything runs (ReportFile.h). --list-backups prints the backup sets, most recent first, one
// line each: name, a tab, the files' Windows paths; --restore puts a set back, first saving the
// current files into a new set. "Validation des Actes" with a --date-validation that is not a
// reversed date (or none) is refused before the first command, with the window's question as
// its message, unless --date-telle-quelle says to compare the text as typed.
// --verifier checks the practice files and --compacter compacts them after a backup set
// (app/Maintenance.h).
//
// Every message box is one line on standard output and counts as answered with OK, after
// "(essai à blanc) " in a dry run; errors go to standard error. Exit statuses: 0 every command ran
// to its end; 1 an error stopped a command; 2 usage; 3 the start-up ended the program (empty base
// folder); 4 the start-up failed; 5 a command refused to work and changed nothing, or --restore
// names no backup set; --verifier exits with 1 when a file is damaged. Every status but 0 comes
// with its reason on standard error (a refusal's message is on standard output, as the window
// shows it).

#include "app/ExitStatus.h"
#include "engine/Monitor.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace purgeval::app {

// The progress shown on a terminal: the command alone until it names the table or file it works
// on, then "cmdPurgeval - Actes : 12 / 200" (no " / total" while the total is unknown).
std::string progressLine(const engine::Monitor::Snapshot &now);

// args without the program's name; the Windows paths are resolved in prefix (see
// workstation::mapWindowsPath), workstation::winePrefix() for the program. terminal: err is a
// terminal, where the progress shows (ProgressLine).
int runBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
    const std::filesystem::path &prefix, bool terminal = false);

} // namespace purgeval::app
