#pragma once

// A practice made for one test (support/EnginePractice.h) with the rest of what a command
// finds: the path database at C:\CheminOrvane.mdb pointing the data folder at C:\Base\Fichiers,
// the practice files the test creates there from the catalogue, a recording user interface and
// the job a command is handed. Its commands run through the command table's frame.

#include "app/CommandTable.h"
#include "catalogue/Catalogue.h"
#include "support/EnginePractice.h"
#include "support/RecordingUi.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace purgeval::test {

class Practice : public EnginePractice
{
public:
    // Creates the prefix and the path database (unless withPathDatabase is false).
    explicit Practice(bool withPathDatabase = true);

    // Creates a practice file of the data folder with every table the catalogue gives it;
    // "text or number" fields as INTEGER columns when numberColumns is set.
    std::filesystem::path createFile(std::string_view file, bool numberColumns = false);

    // Runs a command of the table by control name through the frame, as a click would.
    job::CommandResult run(std::string_view controlName);

    RecordingUi ui;
    job::JobContext job;
};
// The error of a failed command, without the lines after it that say what the command had
// written before it.
inline std::string errorLine(const job::CommandResult &result)
{
    return result.error.substr(0, result.error.find('\n'));
}

} // namespace purgeval::test
