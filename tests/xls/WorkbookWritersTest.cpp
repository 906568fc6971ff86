// The test workbooks themselves: what the writers are asked to put in a file is what a reader
// other than ours finds there.

#include "support/Workbooks.h"

#include <gtest/gtest.h>

namespace purgeval::test {

namespace fs = std::filesystem;

class WorkbookWriters : public ::testing::Test
{
protected:
    ScratchFolder m_folder;
};

TEST_F(WorkbookWriters, TextsReachTheFileAsWritten)
{
    const std::vector<std::pair<std::string, std::string>> cells {
        {"A1", "Dupont"},
        {"B2", "Élodie \"Lou\" d'Arc \\ ; x"},
        {"AN17", "E"},
        {"D3", "12,50"},
    };
    fs::path file = m_folder.path() / "sub" / "CIVILTAVO.XLS";
    writeTextWorkbook(file, cells);
    EXPECT_EQ(readFileBytes(file).substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    std::map<std::string, std::string> shown = libreOfficeShows(file);
    EXPECT_EQ(shown, (std::map<std::string, std::string>(cells.begin(), cells.end())));
}

TEST_F(WorkbookWriters, AWriterRefusalIsAnErrorWithItsReason)
{
    XlsBook book;
    book.sheet().formula("A1", "1+1"); // xlwt writes no formula results
    try {
        writeWorkbook(m_folder / "x.xls", book);
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("libreoffice writer"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(m_folder / "x.xls"));
}

} // namespace purgeval::test
