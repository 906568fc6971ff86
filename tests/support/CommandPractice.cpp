/*
 * Builds practice files from the catalogue's table definitions and runs commands found by control
 * name, all on one job over the base class's engine and the recording user interface.
 */
#include "support/CommandPractice.h"

#include <algorithm>
#include <stdexcept>

namespace purgeval::test {

namespace fs = std::filesystem;

namespace {

job::Folders dataFolders()
{
    return {"C:\\Cab", "C:\\Base\\Fichiers"};
}

} // namespace

// The base class supplies engine and ui is declared before job, so both are constructed when job
// is given them.
CommandPractice::CommandPractice(std::span<const job::Command> commands, bool withPathDatabase)
    : job(ui, engine, dataFolders()), m_commands(commands)
{
    if (withPathDatabase) {
        createDatabase(hostPath("C:\\CheminOrvane.mdb"),
            catalogue::createTableSql(catalogue::pathDatabase().tables.front())
                + "; INSERT INTO Chemin VALUES ('C:\\Cab', 'C:\\Base');");
    }
}

fs::path CommandPractice::createFile(std::string_view file, bool numberColumns)
{
    // The tables become one semicolon-separated script; createDatabase deletes an earlier file, so
    // a second call for the same name starts again without its rows.
    std::string sql;
    for (const catalogue::Table &table : catalogue::file(file).tables)
        sql += catalogue::createTableSql(table, numberColumns) + ";";
    fs::path path = dataFolder() / std::string(file);
    createDatabase(path, sql);
    return path;
}

const job::Command &CommandPractice::command(std::string_view controlName) const
{
    // With duplicate control names the first row wins.
    auto found = std::find_if(m_commands.begin(), m_commands.end(),
        [&](const job::Command &row) { return row.controlName == controlName; });
    if (found == m_commands.end())
        throw std::runtime_error("no command " + std::string(controlName));
    return *found;
}

job::CommandResult CommandPractice::run(std::string_view controlName)
{
    return job::runCommand(command(controlName), job);
}

} // namespace purgeval::test
