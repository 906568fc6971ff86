#pragma once

// The command table: every button of the window, in tab order. Each job layer declares the rows
// of its own commands (control name, caption, job, busy cursor, closing message) in its public
// header; the table lists them at their place in the tab order, with the window's own "Fin...".
// Each runs in the frame of every command (job::runCommand, job/CommandFrame.h).

#include "job/CommandFrame.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::app {

// The buttons in tab order.
const std::vector<job::Command> &commandTable();
// The command of that control name, or nullptr.
const job::Command *findCommand(std::string_view controlName);

// The question to ask before command runs with dateValidation in LaDateValidation, or nothing
// when it may run at once: "Validation des Actes" with a text that is not a reversed date
// (dateValidationQuestion). The window asks it; purgeval-batch refuses, unless told to go on.
std::optional<std::string> questionBefore(
    const job::Command &command, std::string_view dateValidation);

} // namespace purgeval::app
