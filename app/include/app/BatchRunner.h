#pragma once

// purgeval-batch: the start-up and the commands of the window, with no window, for scripted
// and scheduled runs.
//
//   purgeval-batch [--nb-patients TEXT] [--date-validation TEXT] [--dry-run] [--report FILE]
//                  COMMAND...
//   purgeval-batch --list-backups | --restore SET
//   purgeval-batch --list | --help | --version
//
// --dry-run runs the commands on copies of the files; --report writes what each command read
// and changed as JSON, after a failure as well. --list-backups prints the backup sets, most
// recent first, one line each: name, a tab, the files' Windows paths; --restore puts a set
// back, first saving the current files into a new set.
//
// Every message box is one line on standard output and counts as answered with OK; errors go
// to standard error. Exit statuses: 0 every command ran to its end; 1 an error stopped a
// command; 2 usage; 3 the start-up ended the program (empty base folder); 4 the start-up
// failed; 5 a command refused to work and changed nothing.

#include <iosfwd>
#include <string>
#include <vector>

namespace purgeval {

enum ExitStatus {
    kExitOk = 0,
    kExitError = 1,
    kExitUsage = 2,
    kExitNoBaseFolder = 3,
    kExitStartUpFailed = 4,
    kExitRefused = 5
};

// args without the program's name.
int runBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace purgeval
