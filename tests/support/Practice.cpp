/*
 * Builds a practice's databases from the catalogue's table definitions and runs commands, found by
 * control name, against its job.
 */
#include "support/Practice.h"

#include <stdexcept>

namespace purgeval::test {

namespace fs = std::filesystem;

namespace {

job::Folders dataFolders()
{
    return {"C:\\Cab", "C:\\Base\\Fichiers"};
}

} // namespace

Practice::Practice(bool withPathDatabase) : job(ui, engine, dataFolders())
{
    if (withPathDatabase) {
        // The row gives C:\Base, one level above the Fichiers folder that dataFolders() hands to
        // the job.
        createDatabase(hostPath("C:\\CheminOrvane.mdb"),
            catalogue::createTableSql(catalogue::pathDatabase().tables.front())
                + "; INSERT INTO Chemin VALUES ('C:\\Cab', 'C:\\Base');");
    }
}

fs::path Practice::createFile(std::string_view file, bool numberColumns)
{
    std::string sql;
    // One script creates every table the catalogue lists for the file.
    for (const catalogue::Table &table : catalogue::file(file).tables)
        sql += catalogue::createTableSql(table, numberColumns) + ";";
    fs::path path = dataFolder() / std::string(file);
    createDatabase(path, sql);
    return path;
}

job::CommandResult Practice::run(std::string_view controlName)
{
    const job::Command *command = app::findCommand(controlName);
    // A misspelt control name fails the test with its name instead of dereferencing null.
    if (!command)
        throw std::runtime_error("no command " + std::string(controlName));
    return job::runCommand(*command, job);
}

} // namespace purgeval::test
