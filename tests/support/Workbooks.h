#pragma once

// Legacy .xls workbooks for tests, written at test time by real writers: python3-xlwt (run by
// /usr/bin/python3) for cells, number formats, the active sheet and 1904 dates, and LibreOffice
// for formulas with their cached results. tools/xls/make_xls.py does the writing; it is found
// through PURGEVAL_SOURCE_DIR, which CTest sets, or where the build put it (tools/xls).
//
//     XlsBook book;
//     book.sheet("Feuil1").text("B2", "Dupont").number("D2", 12.5, "0.00");
//     writeWorkbook(practice.hostPath("C:\\TAVO\\CIVILTAVO.XLS"), book);

//
// The Windows build cannot run the writers: a run of the tests on Linux with
// PURGEVAL_WORKBOOK_STORE set keeps there every workbook it writes and what LibreOffice shows of
// it; the Windows build's tests take them from there (by default <build tree>/workbooks).

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace purgeval::test {

class XlsSheet
{
public:
    explicit XlsSheet(std::string name) : m_name(std::move(name)) { }

    // Each records one cell; format is an Excel number format code, "" for General. A later
    // cell at the same address replaces the earlier one.
    XlsSheet &text(
        const std::string &address, const std::string &text, const std::string &format = "");
    XlsSheet &number(const std::string &address, double number, const std::string &format = "");
    // isoDate is "2005-12-25" or "2005-12-25T18:30:00"; the cell holds the date's serial number.
    XlsSheet &date(const std::string &address, const std::string &isoDate,
        const std::string &format = "dd/mm/yyyy");
    XlsSheet &boolean(const std::string &address, bool value);
    // name is the error's French or English text: "#DIV/0!", "#VALEUR!", "#N/A"...
    XlsSheet &error(const std::string &address, const std::string &name);
    // Excel-like formula text without "=" ("A1+B1", "\"ab\"&C2"); LibreOffice writer only.
    XlsSheet &formula(
        const std::string &address, const std::string &formula, const std::string &format = "");
    // A cell with no value that carries a format (BLANK, MULBLANK).
    XlsSheet &blank(const std::string &address, const std::string &format);
    // Text in formatting runs, alternately bold and plain; xlwt writer only.
    XlsSheet &richText(const std::string &address, const std::vector<std::string> &runs);

    const std::string &name() const { return m_name; }
    // The sheet as the description make_xls.py reads.
    std::string json() const;

private:
    XlsSheet &add(const std::string &address, std::string valueJson, const std::string &format);

    std::string m_name;
    std::map<std::string, std::pair<std::string, std::string>> m_cells; // value JSON, format
};

enum class XlsWriter { Xlwt, LibreOffice };

struct XlsBook
{
    XlsWriter writer = XlsWriter::Xlwt;
    bool dates1904 = false;
    int active = 0; // LibreOffice always marks the first sheet active
    std::vector<XlsSheet> sheets;

    // The sheet of that name, appended when there is none yet.
    XlsSheet &sheet(const std::string &name = "Feuil1");
    std::string json() const;
};

// Writes the workbook at file (parents created); std::runtime_error with the writer's message
// when it fails or leaves no file.
void writeWorkbook(const std::filesystem::path &file, const XlsBook &book);
// Several at once, with a single LibreOffice start for all those it writes.
void writeWorkbooks(const std::vector<std::pair<std::filesystem::path, XlsBook>> &books);
// One sheet "Feuil1" whose cells are all text: {{"D2", "12,50"}, {"B2", "Dupont"}}.
void writeTextWorkbook(const std::filesystem::path &file,
    const std::vector<std::pair<std::string, std::string>> &cells);

// What LibreOffice shows of the workbook's first sheet under the French settings (its CSV
// export of the cells' formatted text): every non-empty cell, by address.
std::map<std::string, std::string> libreOfficeShows(const std::filesystem::path &file);

// A temporary folder of its own, removed with everything in it when the object goes.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The file's bytes, for tests that damage a good workbook.
std::string readFileBytes(const std::filesystem::path &file);
void writeFileBytes(const std::filesystem::path &file, const std::string &bytes);

} // namespace purgeval::test
