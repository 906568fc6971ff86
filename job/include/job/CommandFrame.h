#pragma once

// The frame every command runs in, whichever button, menu or program starts it: a command's
// row (its control name, caption, job, busy cursor and closing message), and runCommand, the
// one frame of every command and the one place that catches what stops a command. Each job
// layer declares its own commands' rows in its public header; the application lists them in
// the window's tab order (app/CommandTable.h).
//
// Invariants of the frame: a command's report is the run's last, begun (named and timed) before
// its job runs; it is ended (outcome, exit status, end time) exactly once, by the frame, before
// the frame returns, whatever stopped the job; it says completed only when the job and the
// commit of its last batch ran to their end. The monitor shows the command from before its job
// until the frame returns.

#include "job/JobContext.h"

#include <string>
#include <string_view>

namespace purgeval::job {

enum class BusyCursor {
    None,
    AroundJob, // set before the job, restored before the closing message
    UntilMessageClosed, // set before the job, restored once the closing message is closed
    ByJob // the job sets and restores it around each of its own steps
};

struct Command
{
    std::string_view controlName; // the button's name, spelled exactly
    std::string_view caption;
    void (*job)(JobContext &); // nullptr for the window's cmdFin, which ends the program
    BusyCursor cursor;
    std::string_view closingMessage; // empty: the job ends without a message of the frame's
};

struct CommandResult
{
    enum class Status {
        Completed, // ran to its end and showed its closing message
        Failed, // an error stopped it; error holds its French text
        Refused, // it refused to work and changed nothing; its message was shown
        Cancelled, // the user stopped it; records written before the stop are kept
        Quit // cmdFin
    };
    Status status = Status::Completed;
    // Failed: the error's French text, then what the command had written before it, file by
    // file, and the backup set that undoes it; Cancelled: the message that says what the stop
    // kept.
    std::string error;
    std::string file; // Failed: the Windows path of the file the error names, if any
};

// The message after a stop asked by the user: the command stopped, the records of each file
// written before the stop and kept, and the backup set that holds the files as they were before
// the run, put back as ui says (its menu, or purgeval-batch's option). caption names the command.
std::string stopMessage(
    const engine::CommandReport &report, std::string_view caption, const Ui &ui);
// The same after an error, on the lines that follow the error's text.
std::string writtenBeforeError(const engine::CommandReport &report, const Ui &ui);

// Runs one command in its frame: busy cursor, backup set installed before the first write, job,
// closing message. Whatever stops the job, the records written before it are committed and
// every database is closed; then the command's report is kept with its backup set (keepReport).
CommandResult runCommand(const Command &command, JobContext &job);

} // namespace purgeval::job
