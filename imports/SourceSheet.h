#pragma once

// The active sheet of a workbook exported by another practice system, at the fixed Windows path
// the import knows it by: each cell's displayed text by column letters and row number, and the
// errors that name the cell a value came from.

#include "job/JobContext.h"
#include "xls/Workbook.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace purgeval::imports {

class SourceSheet
{
public:
    // Opens the workbook at windowsPath ("C:\TAVO\CIVILTAVO.XLS"); an Error names it when it
    // cannot be read.
    SourceSheet(job::JobContext &job, std::string_view windowsPath);

    // The displayed text of the cell, as it is, and without its leading and trailing spaces.
    std::string text(std::string_view column, std::int32_t row) const;
    std::string trimmed(std::string_view column, std::int32_t row) const;

    // The last row to read of rows 2 to fixedLast: no further than the last row in which a
    // cell shows something, so that a shorter export does not yield empty records by the
    // thousand.
    std::int32_t lastRow(std::int32_t fixedLast) const;

    // Calls body(row, source) for rows 2 to lastRow(fixedLast) in order, each row a step of the
    // job's progress (where a stop asked by the user is taken) and a row read in source, the run
    // report's entry for this workbook.
    template <typename Body>
    void eachRow(job::JobContext &job, std::int32_t fixedLast, Body body) const
    {
        const std::int32_t last = lastRow(fixedLast);
        job.monitor().setPlace(m_windowsPath, std::max(0, last - 1));
        engine::SourceReport &source = job.report().source(m_windowsPath);
        for (std::int32_t row = 2; row <= last; ++row) {
            job.monitor().boundary(row - 2);
            source.rowRead();
            body(row, source);
        }
        job.monitor().boundary(std::max(0, last - 1)); // every row done: n / n
    }

    // The error of a cell whose text the import cannot take, naming the file, sheet and cell.
    workstation::Error cellError(
        const std::string &text, std::string_view column, std::int32_t row) const;
    // Shows message, the practice software's own about a cell whose text the import takes as
    // best it can, and notes in the run's report the workbook, the cell and its text, which
    // the message does not name.
    void tell(job::JobContext &job, const std::string &message, std::string_view column,
        std::int32_t row) const;

private:
    std::string m_windowsPath;
    xls::Workbook m_book;
};

} // namespace purgeval::imports
