// A screenshot of the Windows window (purgeval.exe under Wine on Xvfb) checked the way the Qt
// window's are: the form found on the screen by its first box, drawn at the size the screen's dots
// per inch give; the twelve lines of the three boxes drawn along their whole length; and every
// caption drawn whole, its ink inside its control and clear of the control's edges (a caption
// cut by its control touches the edge it is cut at). The fonts are Wine's, which no Linux program
// draws alike: a caption is judged by where its ink lies, not against a caption drawn here.
// With --preview-strip on, the preview's yellow strip is drawn right above the form, as wide as
// it, its text whole inside it; with off, no strip is there.
//
//   win32_screen_check SCREENSHOT DPI [FOCUSED] [--preview-strip on|off]
//     prints "origin X Y", then "NAME X Y" for the centre of each control (for the clicks); exits
//     1 on a fault (each listed), 2 when the form is not on the screen. FOCUSED names the button
//     that holds the focus: its frame and focus rectangle are drawn inside it, where its caption
//     is looked for, so that its caption is not judged.

#include "app/FormLayout.h"

#include <QImage>

#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace purgeval;

namespace {

// Ink: the text's and the lines' pixels, darker than any face or bevel of the classic colours.
bool ink(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 90;
}

// The preview's strip: #ffd54f, told from the classic colours and from the text's ink.
bool stripYellow(const QImage &image, int x, int y)
{
    if (!image.rect().contains(x, y))
        return false;
    const QRgb pixel = image.pixel(x, y);
    return qRed(pixel) > 230 && qGreen(pixel) > 190 && qGreen(pixel) < 235 && qBlue(pixel) < 120;
}

// The bounding box of the ink inside area, or a null rectangle.
QRect inkBox(const QImage &image, const QRect &area)
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (ink(image, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect at(const app::form::Rect &r, QPoint origin)
{
    return QRect(origin.x() + r.left, origin.y() + r.top, r.width, r.height);
}

// The most pixels of ink along line, on any one row (or column) across its thickness.
int drawnAlong(const QImage &image, const QRect &line)
{
    const bool horizontal = line.width() > line.height();
    int best = 0;
    for (int across = 0; across < (horizontal ? line.height() : line.width()); ++across) {
        int count = 0;
        for (int along = 0; along < (horizontal ? line.width() : line.height()); ++along) {
            const int x = horizontal ? line.left() + along : line.left() + across;
            const int y = horizontal ? line.top() + across : line.top() + along;
            count += image.rect().contains(x, y) && ink(image, x, y);
        }
        best = std::max(best, count);
    }
    return best;
}

// Where the form's client area begins on the screen: the place where every line of the first
// box is drawn whole, found from the runs of ink as long as its top line.
std::optional<QPoint> locate(const QImage &image, int dpi)
{
    const auto lines = app::form::linesOf(app::form::kBoxes[0], dpi);
    const int length = lines[0].width;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x <= image.width(); ++x) {
            if (x < image.width() && ink(image, x, y)) {
                ++run;
                continue;
            }
            if (run >= length - 1 && run <= length + 1) {
                const QPoint origin(x - run - lines[0].left, y - lines[0].top);
                bool whole = true;
                for (const app::form::Rect &line : lines) {
                    const QRect r = at(line, origin);
                    whole = whole && drawnAlong(image, r) >= std::max(r.width(), r.height()) - 1;
                }
                if (whole)
                    return origin;
            }
            run = 0;
        }
    }
    return std::nullopt;
}

} // namespace

// The faults of the preview's strip above the form at origin: shown (whole, yellow from the
// client area's left edge to its right one, its text inside it) or not there at all.
std::vector<std::string> stripFaults(const QImage &shot, QPoint origin, int dpi, bool shown)
{
    const int width = app::form::pixels(app::form::kClientWidth, dpi);
    const int left = origin.x() + 1, right = origin.x() + width - 2;
    int height = 0;
    while (stripYellow(shot, left, origin.y() - 1 - height)
        && stripYellow(shot, right, origin.y() - 1 - height))
        ++height;
    if (!shown) {
        if (height > 0)
            return {"the preview's strip shows with the option off"};
        return {};
    }
    // At least as tall as a line of 8-point text.
    if (height < 8 * dpi / 72)
        return {"no preview strip above the form (" + std::to_string(height) + " rows of yellow)"};
    std::vector<std::string> faults;
    const int top = origin.y() - height;
    if (stripYellow(shot, origin.x() - 1, top) || stripYellow(shot, origin.x() + width, top))
        faults.push_back("the preview's strip is wider than the window's client area");
    const QRect strip(origin.x(), top, width, height);
    const QRect seen = inkBox(shot, strip);
    if (seen.isNull())
        faults.push_back("the preview's strip has no text");
    else if (!strip.adjusted(1, 1, -1, -1).contains(seen))
        faults.push_back("the preview's strip cuts its text");
    return faults;
}

int main(int argc, char **argv)
{
    // --preview-strip on|off, anywhere after the screenshot and the dpi.
    std::optional<bool> strip;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--preview-strip" && i + 1 < argc) {
            strip = std::string(argv[++i]) == "on";
            continue;
        }
        args.push_back(argv[i]);
    }
    argc = int(args.size());
    argv = args.data();
    if (argc != 3 && argc != 4) {
        std::cerr
            << "usage: win32_screen_check SCREENSHOT DPI [FOCUSED] [--preview-strip on|off]\n";
        return 2;
    }
    const QImage shot =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const int dpi = std::atoi(argv[2]);
    if (shot.isNull() || dpi <= 0) {
        std::cerr << argv[1] << ": no image, or no dpi\n";
        return 2;
    }
    const double scale = dpi / 96.0;
    const std::optional<QPoint> found = locate(shot, dpi);
    if (!found) {
        std::cerr << argv[1] << ": the form's first box is not on the screen at " << dpi
                  << " dpi\n";
        return 2;
    }
    const QPoint origin = *found;
    std::cout << "origin " << origin.x() << " " << origin.y() << "\n";

    std::vector<std::string> faults;
    if (strip)
        faults = stripFaults(shot, origin, dpi, *strip);
    int line = 1;
    for (const app::form::Box &box : app::form::kBoxes)
        for (const app::form::Rect &side : app::form::linesOf(box, dpi)) {
            const QRect r = at(side, origin);
            const int length = std::max(r.width(), r.height());
            const int drawn = drawnAlong(shot, r);
            if (drawn < length - int(std::ceil(scale)))
                faults.push_back("Line" + std::to_string(line) + ": " + std::to_string(drawn)
                    + " of " + std::to_string(length) + " pixels drawn");
            ++line;
        }

    // A button's bevel and frame are dark too: its caption is looked for inside them.
    const int bevel = int(std::ceil(2 * scale)) + 1;
    for (const app::form::Control &control : app::form::kControls) {
        const QRect r = at(app::form::rectOf(control, dpi), origin);
        std::cout << control.name << " " << r.center().x() << " " << r.center().y() << "\n";
        if (control.kind == app::form::Kind::TextBox || (argc == 4 && control.name == argv[3]))
            continue;
        const bool button = control.kind == app::form::Kind::Button;
        const QRect inside = button ? r.adjusted(bevel, bevel, -bevel, -bevel) : r;
        const QRect seen = inkBox(shot, inside);
        const std::string name(control.name);
        if (seen.isNull()) {
            faults.push_back(name + ": no caption drawn");
            continue;
        }
        // Clear of the edges: a label's text may begin at its left edge, as it is drawn there.
        const QRect clear = button ? inside.adjusted(1, 1, -1, -1) : inside.adjusted(0, 1, -1, -1);
        if (!clear.contains(seen))
            faults.push_back(name + ": caption at the edge (ink " + std::to_string(seen.x()) + ","
                + std::to_string(seen.y()) + " " + std::to_string(seen.width()) + "x"
                + std::to_string(seen.height()) + " in " + std::to_string(clear.x()) + ","
                + std::to_string(clear.y()) + " " + std::to_string(clear.width()) + "x"
                + std::to_string(clear.height()) + ")");
    }
    for (const std::string &fault : faults)
        std::cerr << argv[1] << ": " << fault << "\n";
    return faults.empty() ? 0 : 1;
}
