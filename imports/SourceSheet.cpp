/*
 * Reads an export workbook cell by cell for the import loops, and names a cell's place either in
 * an error the caller throws or in a notice after which the import goes on.
 */
#include "SourceSheet.h"

#include "workstation/Regional.h"

#include <algorithm>

namespace purgeval::imports {

// The path is declared before the workbook in the class, so it is already set when the open call
// uses it.
SourceSheet::SourceSheet(job::JobContext &job, std::string_view windowsPath)
    : m_windowsPath(windowsPath),
      m_book(xls::Workbook::open(job.resolve(windowsPath), m_windowsPath))
{
}

std::string SourceSheet::text(std::string_view column, std::int32_t row) const
{
    return m_book.text(std::string(column) + std::to_string(row));
}

std::string SourceSheet::trimmed(std::string_view column, std::int32_t row) const
{
    return std::string(workstation::regional::trim(text(column, row)));
}

std::int32_t SourceSheet::lastRow(std::int32_t fixedLast) const
{
    // A result below 2 leaves the callers' loops, which start at row 2, nothing to read.
    return std::min(fixedLast, m_book.lastRow());
}

workstation::Error SourceSheet::cellError(
    const std::string &text, std::string_view column, std::int32_t row) const
{
    workstation::Error error(text, workstation::Error::Source::Workbook);
    error.inFile(m_windowsPath).inTable(m_book.sheetName()).inField(std::string(column)).atRow(row);
    return error;
}

void SourceSheet::tell(job::JobContext &job, const std::string &message, std::string_view column,
    std::int32_t row) const
{
    std::string value = text(column, row);
    job.report()
        .source(m_windowsPath)
        .valuesNoted.push_back({row, std::string(column), value, message});
    // "Ce n'est pas un chiffre - fichier ..., feuille ..., cellule K12": the place alone.
    std::string place = cellError(message, column, row).what();
    // Cuts the message and the three characters " - " after it: 23 + 3 = 26 for the example above,
    // leaving "fichier ...".
    place.erase(0, message.size() + 3);
    job.ui().showMessageAbout(message, place + " : « " + value + " »");
}

} // namespace purgeval::imports
