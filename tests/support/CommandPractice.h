#pragma once

// A practice made for one test (support/EnginePractice.h) with the rest of what a command
// finds: the path database at C:\CheminOrvane.mdb pointing the data folder at C:\Base\Fichiers,
// the practice files the test creates there from the catalogue, a recording user interface and
// the job a command is handed. Its commands, from the list of rows it is given (a job layer's
// own, or the application's whole table: support/Practice.h), run in the frame of every
// command (job::runCommand).

#include "catalogue/Catalogue.h"
#include "job/CommandFrame.h"
#include "job/JobContext.h"
#include "support/EnginePractice.h"
#include "support/RecordingUi.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace purgeval::test {

class CommandPractice : public EnginePractice
{
public:
    // Creates the prefix and the path database (unless withPathDatabase is false). commands
    // must outlive the practice.
    explicit CommandPractice(std::span<const job::Command> commands, bool withPathDatabase = true);

    // Creates a practice file of the data folder with every table the catalogue gives it;
    // "text or number" fields as INTEGER columns when numberColumns is set.
    std::filesystem::path createFile(std::string_view file, bool numberColumns = false);

    // The row of that control name among the practice's commands; throws when there is none.
    const job::Command &command(std::string_view controlName) const;
    // Runs it through the frame with the practice's job, as a click would.
    job::CommandResult run(std::string_view controlName);

    RecordingUi ui;
    job::JobContext job;

private:
    std::span<const job::Command> m_commands;
};

// The error of a failed command, without the lines after it that say what the command had
// written before it.
inline std::string errorLine(const job::CommandResult &result)
{
    return result.error.substr(0, result.error.find('\n'));
}

} // namespace purgeval::test
