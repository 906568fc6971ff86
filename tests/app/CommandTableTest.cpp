// The command table: each job layer declares its own commands' rows, and the table lists them in
// the window's tab order. A row declared and left out of the table has no button and no name on
// purgeval-batch's command line; a row listed twice makes two buttons.

#include "app/CommandTable.h"

#include "cleanup/Purgeval.h"
#include "imports/Imports.h"
#include "repairs/Repairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace purgeval::test {
namespace {

TEST(CommandTable, ListsEveryCommandOfTheJobsOnceBesideFin)
{
    std::vector<std::string_view> declared {"cmdFin"};
    for (std::span<const job::Command> layer : {std::span<const job::Command>(cleanup::kCommands),
             std::span<const job::Command>(imports::kCommands),
             std::span<const job::Command>(repairs::kCommands)})
        for (const job::Command &command : layer)
            declared.push_back(command.controlName);
    std::vector<std::string_view> listed;
    for (const job::Command &command : app::commandTable())
        listed.push_back(command.controlName);

    std::sort(declared.begin(), declared.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, declared);
    EXPECT_EQ(app::findCommand("cmdFin")->job, nullptr);
}

} // namespace
} // namespace purgeval::test
