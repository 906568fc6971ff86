// Runs the kept inputs of the workbook fuzzers (tests/fuzz/corpus) through what the fuzzers do
// with an input, in every build: an input that once crashed the reader stays a test. The seeds
// ("seed-*") are good workbooks made by the writers, and must open.

#include "fuzz/WorkbookFuzz.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace purgeval::test {

namespace fs = std::filesystem;

namespace {

fs::path corpus(const std::string &name)
{
    fs::path source = std::getenv("PURGEVAL_SOURCE_DIR")
        ? fs::path(std::getenv("PURGEVAL_SOURCE_DIR"))
        : fs::path(__FILE__).parent_path().parent_path().parent_path();
    return source / "tests" / "fuzz" / "corpus" / name;
}

std::vector<fs::path> inputs(const std::string &name)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(corpus(name)))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(WorkbookFuzzReplay, KeptWorkbookInputsRunAndSeedsOpen)
{
    std::vector<fs::path> files = inputs("workbook");
    ASSERT_FALSE(files.empty());
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string bytes = readFileBytes(file);
        bool opened =
            fuzz::fuzzWorkbook(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        if (file.filename().string().starts_with("seed-")) {
            EXPECT_TRUE(opened);
        }
    }
}

TEST(WorkbookFuzzReplay, KeptFormatCodesRun)
{
    std::vector<fs::path> files = inputs("cellformat");
    ASSERT_FALSE(files.empty());
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string bytes = readFileBytes(file);
        fuzz::fuzzCellFormat(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
}

} // namespace purgeval::test
