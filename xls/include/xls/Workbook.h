#pragma once

// A legacy .xls workbook (BIFF8 in a compound document), read the way the imports need it: the
// sheet that the file marks active, and each addressed cell's displayed text under its number
// format and the French regional settings. Read-only; the file is never written.
//
// Every failure (a missing file, a file that is not a workbook, an older BIFF or an encrypted
// workbook, a damaged stream, an address out of range) is an Error naming the file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace purgeval::xls {

class Workbook
{
public:
    // file is where the workbook is on this machine; displayName is how errors name it (the
    // Windows path the job knows, "C:\TAVO\CIVILTAVO.XLS").
    static Workbook open(const std::filesystem::path &file, const std::string &displayName);
    // The same from the file's bytes in memory (the bytes may go once this returns).
    static Workbook fromBytes(std::string_view bytes, const std::string &displayName);

    Workbook(Workbook &&) noexcept;
    Workbook &operator=(Workbook &&) noexcept;
    ~Workbook();

    // The active sheet's name.
    const std::string &sheetName() const;
    // The displayed text of the active sheet's cell at address ("D2", "AN17"); "" for an
    // empty or missing cell. An address past column IV or row 65 536, or not an address, is
    // an Error.
    std::string text(std::string_view address) const;
    // The last row (1-based) of the active sheet in which any cell displays a non-empty text;
    // 0 when there is none.
    std::int32_t lastRow() const;

    struct Sheet; // what the reader keeps of the active sheet, its own affair

private:
    explicit Workbook(std::unique_ptr<Sheet> sheet);
    std::unique_ptr<Sheet> m_sheet;
};

} // namespace purgeval::xls
