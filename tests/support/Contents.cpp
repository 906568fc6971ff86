/*
 * Lists the table names in sqlite_schema, then reads each table sorted on its first selected
 * column, the rowid, so that two snapshots compare directly.
 */
#include "support/Contents.h"

namespace purgeval::test {

std::map<std::string, std::vector<Row>> contentOf(const std::filesystem::path &file)
{
    std::map<std::string, std::vector<Row>> tables;
    for (const Row &name :
        EnginePractice::queryAt(file, "SELECT name FROM sqlite_schema WHERE type = 'table'"))
        tables[name[0].text()] = EnginePractice::queryAt(
            file, "SELECT _rowid_, * FROM \"" + name[0].text() + "\" ORDER BY 1");
    return tables;
}

} // namespace purgeval::test
