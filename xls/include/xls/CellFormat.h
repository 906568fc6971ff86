#pragma once

// A workbook cell's number format, and the text a cell shows under it with the French regional
// settings: decimal comma, a no-break space between digit groups, French month and day names.
//
// A format code has up to four sections separated by ";": positive, negative, zero, text (or
// sections chosen by conditions such as [>=100]). A section is digit placeholders (0 # ?) with
// a decimal point, grouping and scaling commas, percent, exponent or fraction; or date and
// time codes (d dd ddd dddd, m mm mmm mmmm mmmmm, yy yyyy, h hh, m mm after h or before s,
// s ss, .0, AM/PM A/P, [h] [mm] [ss]); or "@" for text; "General"; with literal text in
// quotes, after "\", and the characters that need no quoting. Colours are ignored; "_x"
// shows one space; "*x" (fill to the column's width) shows nothing: there is no column width.
//
// General shows a whole number in full up to 15 digits and any other number with up to 15
// significant digits, without exponent below 1E15 (a social-security number stays readable).

#include <string>
#include <string_view>
#include <vector>

namespace purgeval::xls {

class CellFormat
{
public:
    // Compiles a format code as the workbook stores it ("#,##0.00", "dd/mm/yyyy", "General").
    // Any code compiles: what is not understood shows as literal text.
    explicit CellFormat(std::string_view code);
    CellFormat(const CellFormat &);
    CellFormat(CellFormat &&) noexcept;
    CellFormat &operator=(const CellFormat &);
    CellFormat &operator=(CellFormat &&) noexcept;
    ~CellFormat();

    // The code of a built-in format index (the formats a workbook uses without storing them,
    // as the French edition shows them; 14, the short date, is dd/mm/yyyy); "General" for an
    // index that is not built in.
    static std::string_view builtinCode(int index);

    // A number as the cell shows it. A date or time format gives the date of the serial
    // number in the workbook's date system (1900, with its 29 February 1900, or 1904); a
    // serial out of the calendar shows as General.
    std::string number(double value, bool dates1904) const;
    // A text cell as it shows: under the text section when the format has one.
    std::string text(std::string_view value) const;

    struct Item;
    struct Section;

private:
    std::vector<Section> m_sections;
};

// A number under the General format.
std::string generalText(double value);

} // namespace purgeval::xls
