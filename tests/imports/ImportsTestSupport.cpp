/*
 * Turns the stored records of a table into text and holds that text against a reference dump in
 * the source tree. dumpTable takes the table and field names from the catalogue, reads the records
 * with SQL and writes each value through describe. expectReference then compares such a text with
 * its file, or rewrites the file when the environment asks for it.
 */
#include "ImportsTestSupport.h"

#include "catalogue/Catalogue.h"
#include "engine/SqlText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace purgeval::test {

std::string describeRow(const Row &row)
{
    std::string text = "{";
    for (std::size_t i = 0; i < row.size(); ++i)
        text += (i ? ", " : "") + describe(row[i]);
    return text + "}";
}

std::string dumpTable(const std::filesystem::path &database, std::string_view table)
{
    const catalogue::Table &fields = catalogue::table(table);
    std::string select;
    for (const catalogue::Field &field : fields.fields)
        select += (select.empty() ? "" : ", ") + engine::quoteIdentifier(field.name);
    // The columns are selected in the catalogue's order, so rows[r][i] below is the value of
    // fields.fields[i].
    std::vector<Row> rows = Practice::queryAt(database,
        "SELECT " + select + " FROM " + engine::quoteIdentifier(fields.name) + " ORDER BY rowid");
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        text += "[" + std::to_string(r + 1) + "]\n";
        for (std::size_t i = 0; i < fields.fields.size(); ++i)
            text += fields.fields[i].name + ": " + describe(rows[r][i]) + "\n";
    }
    return text;
}

void expectReference(const std::string &text, const std::string &name)
{
    const char *sourceDir = std::getenv("PURGEVAL_SOURCE_DIR");
    ASSERT_TRUE(sourceDir) << "PURGEVAL_SOURCE_DIR is not set";
    std::filesystem::path file = std::filesystem::path(sourceDir) / "tests" / "imports" / name;
    // The first character decides: "1" rewrites the file, "0" or an empty value compares. The
    // rewriting run returns before any comparison.
    if (const char *update = std::getenv("PURGEVAL_UPDATE_DUMPS"); update && *update == '1') {
        std::ofstream(file, std::ios::binary) << text;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "no reference dump " << file;
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str()) << "reference dump " << file;
}

} // namespace purgeval::test
