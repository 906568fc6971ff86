#pragma once

// What the fuzz targets do with one input, shared by the fuzzers (built with clang and
// libFuzzer) and by the replay test that runs the kept inputs in every build. An input may be
// anything: the reader must give an Error or a result, never crash or read out of bounds.

#include "workstation/Error.h"
#include "xls/CellFormat.h"
#include "xls/Workbook.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace purgeval::fuzz {

// Opens the bytes as a workbook and reads what the imports read: cells of the first rows and
// columns, a far cell, and the last row. Returns whether the workbook opened.
inline bool fuzzWorkbook(const std::uint8_t *data, std::size_t size)
{
    try {
        xls::Workbook workbook = xls::Workbook::fromBytes(
            std::string_view(reinterpret_cast<const char *>(data), size), "fuzz.xls");
        std::size_t shown = 0;
        for (int row = 1; row <= 40; ++row) {
            for (const char *column : {"A", "B", "C", "D", "E", "F", "G", "H", "K", "AN"})
                shown += workbook.text(column + std::to_string(row)).size();
        }
        shown += workbook.text("IV65536").size();
        shown += std::size_t(workbook.lastRow());
        return shown != std::size_t(-1);
    } catch (const workstation::Error &) {
        return false;
    }
}

// Takes the bytes as a number format code and shows numbers and a text under it.
inline void fuzzCellFormat(const std::uint8_t *data, std::size_t size)
{
    xls::CellFormat format(std::string_view(reinterpret_cast<const char *>(data), size));
    for (double value : {0.0, -1.5, 38711.75, 0.125, 1e300, -1e-300, 123456.789, 2958465.9999999})
        (void)format.number(value, value < 0);
    (void)format.text("texte");
}

} // namespace purgeval::fuzz
