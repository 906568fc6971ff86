#include "ImportsTestSupport.h"

#include "catalogue/Catalogue.h"
#include "engine/SqlText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace purgeval::test {

namespace {

#ifndef _WIN32
std::string shellQuote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
#endif

} // namespace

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

BatchRun runBatchProgram(const Practice &practice, const std::vector<std::string> &args)
{
#ifdef _WIN32
    (void)practice;
    (void)args;
    throw std::runtime_error("the program is run with WINEPREFIX, on Linux only");
#else
    const char *binaryDir = std::getenv("PURGEVAL_BINARY_DIR");
    if (!binaryDir)
        throw std::runtime_error("PURGEVAL_BINARY_DIR is not set");
    std::filesystem::path errFile = practice.root() / "batch-stderr.txt";
    std::string command = "WINEPREFIX=" + shellQuote(practice.prefix().string()) + " "
        + shellQuote((std::filesystem::path(binaryDir) / "purgeval-batch").string());
    for (const std::string &arg : args)
        command += " " + shellQuote(arg);
    command += " 2>" + shellQuote(errFile.string());

    BatchRun run;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, read);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ostringstream err;
    err << std::ifstream(errFile).rdbuf();
    run.err = err.str();
    return run;
#endif
}

} // namespace purgeval::test
