#pragma once

// The window's preview of a command: the command run first as a dry run (on copies of the
// files, in an engine of its own), what it would change shown in French, and, once the user
// has applied it, the report of the real run checked against the preview's. Toolkit-free, for
// both windows.
//
// The preview's Ui forwards the busy cursor and the boxes' texts to the window's, and keeps the
// message boxes the command would show instead of showing them: they are the preview's to
// list, and the real run shows them.

#include "engine/Engine.h"
#include "engine/RunReport.h"
#include "job/CommandFrame.h"
#include "job/StartUp.h"
#include "job/Ui.h"

#include <string>
#include <string_view>
#include <vector>

namespace purgeval::app {

struct Preview
{
    // Whether the command ran on the copies at all: false when the copies could not be made
    // ready, result.error then saying why.
    bool ran = false;
    job::CommandResult result; // how the dry run ended
    engine::CommandReport report; // what it read and would change
    std::vector<std::string> messages; // the message boxes it would show, in order
};

// Runs command as a dry run in engine (an engine of its own for the preview, on the same
// prefix as the window's; made a dry run here), with ui's busy cursor and boxes' texts.
Preview runPreview(
    const job::Command &command, engine::Engine &engine, const job::Folders &folders, job::Ui &ui);

// Whether the user may apply what the preview shows: not after a refusal (the real run would
// refuse as well and change nothing) nor when the dry run did not run.
bool canApply(const Preview &preview);

// The preview's French text: that nothing has been written yet, how the dry run ended, in short
// a line for each file and table with its records read, changed, appended and deleted and for
// each source with its rows read and skipped, then in detail the report's own text (the values
// changed per field, the rows skipped with why), and the messages the command would show.
// caption names the command.
std::string previewText(const Preview &preview, std::string_view caption);

// Where the report of the real run differs from the preview's: how the command ended, each
// table's counts and values changed per field, each source's rows read, skipped and past its
// end; one French line each, none when they agree. The backup set and the times are not
// compared (a dry run makes no backup).
std::vector<std::string> previewDifferences(
    const engine::CommandReport &preview, const engine::CommandReport &real);
// Said after the real run: that its report is the preview's, or where it differs.
std::string comparisonText(const std::vector<std::string> &differences);

// The preview's captions, for both windows.
namespace texts {
inline constexpr std::string_view kOptionsMenu = "&Options";
inline constexpr std::string_view kPreviewAction = "&Aperçu avant d'écrire";
// Shown in the window for as long as the option is on.
inline constexpr std::string_view kPreviewOn =
    "Aperçu avant d'écrire : chaque bouton montre d'abord ce qu'il changerait";
inline constexpr std::string_view kPreviewTitle = "Aperçu avant d'écrire";
inline constexpr std::string_view kPreviewBanner = "APERÇU : rien n'a encore été écrit.";
inline constexpr std::string_view kApply = "A&ppliquer";
inline constexpr std::string_view kPreviewCancel = "&Annuler";
inline constexpr std::string_view kComparisonTitle = "Purgeval - aperçu";
// The status line while the preview runs comes before the command's own progress.
inline constexpr std::string_view kPreviewProgress = "Aperçu - ";
// After a preview that the user stopped.
std::string previewStopped(std::string_view caption);
} // namespace texts

} // namespace purgeval::app
