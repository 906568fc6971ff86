#pragma once

// The form First as the practice software lays it out, for both windows (Qt on Linux, Win32 on
// Windows): its controls in tab order with their kind, label text and rectangle, and the three
// boxes drawn by twelve lines. Positions and sizes are twips (1/1440 inch) from the client
// area's top-left corner; each window turns them into pixels at its screen's dots per inch, the
// same way, so that both put every control on the same pixel. A button's caption is the
// command table's.

#include <array>
#include <string_view>

namespace purgeval::app::form {

enum class Kind { Button, TextBox, Label };

struct Control
{
    std::string_view name; // the control name, spelled exactly
    Kind kind;
    std::string_view text; // a label's text; a button's caption comes from the command table
    int left, top, width, height; // twips
};

// In tab order.
inline constexpr std::array<Control, 17> kControls {{
    {"cmdPurgeval", Kind::Button, "", 3000, 2040, 3135, 615},
    {"cmdFin", Kind::Button, "", 3360, 6120, 1575, 375},
    {"Command1", Kind::Button, "", 1320, 3360, 2295, 375},
    {"ValideHN", Kind::Button, "", 4680, 3360, 3135, 375},
    {"RepReglements", Kind::Button, "", 1320, 4560, 3135, 495},
    {"RecupPatientMédaroque", Kind::Button, "", 1920, 360, 3015, 495},
    {"NbPatients", Kind::TextBox, "", 6240, 480, 1335, 285},
    {"Label1", Kind::Label, "Nb Patients :", 5160, 480, 1095, 255},
    {"Command2", Kind::Button, "", 1320, 3960, 2295, 375},
    {"LaDateValidation", Kind::TextBox, "", 6720, 3960, 1215, 285},
    {"Label2", Kind::Label, "Date Inversée de Fin de Validation", 3960, 3960, 2685, 315},
    {"cmd_RécupKelvo", Kind::Button, "", 1920, 960, 3015, 495},
    {"cmdChangeNumPraticienDURLAC", Kind::Button, "", 6120, 5400, 1215, 495},
    {"cmdRecupDonneesOrvaneDos", Kind::Button, "", 5160, 960, 2655, 495},
    {"cmdCreationCodeActes", Kind::Button, "", 6120, 6120, 1215, 495},
    {"cmdRepartionPointVirgule", Kind::Button, "", 4680, 4560, 3135, 495},
    {"cmdRepDemEntente", Kind::Button, "", 1320, 5520, 2655, 375},
}};

// The three boxes: imports, null cleanup, repairs and validations. Each is drawn by four lines,
// top, bottom, left, right (Line1 to Line4 for the first box, and so on).
struct Box
{
    int left, top, right, bottom; // twips
};
inline constexpr std::array<Box, 3> kBoxes {
    {{960, 240, 8160, 1560}, {960, 1800, 8160, 2880}, {960, 3120, 8160, 5160}}};

inline constexpr int kClientWidth = 9315;
inline constexpr int kClientHeight = 6840;
inline constexpr int kTwipsPerInch = 1440;

// Twips in pixels at dpi, rounded to the nearest (at 96 dpi, 15 twips a pixel).
constexpr int pixels(int twips, int dpi)
{
    return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

struct Rect
{
    int left, top, width, height; // pixels
};

// A control's rectangle in pixels at dpi.
constexpr Rect rectOf(const Control &control, int dpi)
{
    return {pixels(control.left, dpi), pixels(control.top, dpi), pixels(control.width, dpi),
        pixels(control.height, dpi)};
}

// The four lines of box at dpi (top, bottom, left, right), each a filled rectangle thick
// enough to cover at least one device pixel at any scale (one pixel at 96 dpi), so that the
// corners meet.
constexpr std::array<Rect, 4> linesOf(const Box &box, int dpi)
{
    const int thickness = (dpi + 48) / 96 > 0 ? (dpi + 48) / 96 : 1;
    const int left = pixels(box.left, dpi), top = pixels(box.top, dpi);
    const int right = pixels(box.right, dpi), bottom = pixels(box.bottom, dpi);
    return {{{left, top, right - left + thickness, thickness},
        {left, bottom, right - left + thickness, thickness},
        {left, top, thickness, bottom - top + thickness},
        {right, top, thickness, bottom - top + thickness}}};
}

// The main button's caption font: Comic Sans MS, bold (weight 700), 11.25 points; Comic Neue,
// drawn to the same metrics, where Comic Sans MS is not installed. Every other control uses the
// toolkit's default font.
inline constexpr std::string_view kMainButton = "cmdPurgeval";
inline constexpr std::string_view kMainFont = "Comic Sans MS";
inline constexpr std::string_view kMainFontStandIn = "Comic Neue";
inline constexpr double kMainFontPoints = 11.25;
inline constexpr int kMainFontWeight = 700;
// The smallest size a caption is drawn in, in points, when it is shrunk to fit its control.
inline constexpr double kMinimumPointSize = 7.0;

} // namespace purgeval::app::form
