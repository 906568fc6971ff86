#pragma once

// The command table: every button of the window, in tab order, with the job its click runs,
// when it shows the busy cursor and the message that closes it. runCommand is the one frame of
// every command and the one place that catches what stops a command.

#include "job/JobContext.h"

#include <string>
#include <string_view>
#include <vector>

namespace purgeval {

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
    void (*job)(JobContext &); // nullptr for cmdFin, which ends the program
    BusyCursor cursor;
    std::string_view closingMessage; // empty: the job ends without a message of the frame's
};

// The buttons in tab order.
const std::vector<Command> &commandTable();
// The command of that control name, or nullptr.
const Command *findCommand(std::string_view controlName);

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
    std::string error;
};

// Runs one command in its frame: busy cursor, job, closing message. Whatever stops the job,
// the records written before it are committed and every database is closed.
CommandResult runCommand(const Command &command, JobContext &job);

} // namespace purgeval
