#pragma once

// The command table: every button of the window, in tab order, with the job its click runs,
// when it shows the busy cursor and the message that closes it. runCommand is the one frame of
// every command and the one place that catches what stops a command.
//
// Invariants of the frame: a command's report is the run's last, begun (named and timed) before
// its job runs; it is ended (outcome, exit status, end time) exactly once, by the frame, before
// the frame returns, whatever stopped the job; it says completed only when the job and the
// commit of its last batch ran to their end. The monitor shows the command from before its job
// until the frame returns.

#include "job/JobContext.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::app {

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
    void (*job)(job::JobContext &); // nullptr for cmdFin, which ends the program
    BusyCursor cursor;
    std::string_view closingMessage; // empty: the job ends without a message of the frame's
};

// The buttons in tab order.
const std::vector<Command> &commandTable();
// The command of that control name, or nullptr.
const Command *findCommand(std::string_view controlName);

// The question to ask before command runs with dateValidation in LaDateValidation, or nothing
// when it may run at once: "Validation des Actes" with a text that is not a reversed date
// (dateValidationQuestion). The window asks it; purgeval-batch refuses, unless told to go on.
std::optional<std::string> questionBefore(const Command &command, std::string_view dateValidation);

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
    const engine::CommandReport &report, std::string_view caption, const job::Ui &ui);
// The same after an error, on the lines that follow the error's text.
std::string writtenBeforeError(const engine::CommandReport &report, const job::Ui &ui);

// Runs one command in its frame: busy cursor, job, closing message. Whatever stops the job,
// the records written before it are committed and every database is closed; then the command's
// report is kept with its backup set (keepReport).
CommandResult runCommand(const Command &command, job::JobContext &job);

} // namespace purgeval::app
