// The window on a real X server, as a technician sees it: a screenshot taken by the X server
// (ImageMagick's import) at the scale Qt runs at, checked for every caption drawn whole, the
// three boxes drawn whole and the status bar's button clear of the window's edges.
// run-screen-test.sh runs it at 100 %, 150 % and 200 %; the screenshots stay in the build tree
// for a look.

#include "app/First.h"
#include "support/Practice.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

using namespace purgeval;

namespace {

// Ink: the text's pixels, darker than any bevel, gradient or border of the style.
bool ink(QRgb pixel)
{
    return qGray(pixel) < 90;
}

// The bounding box of the ink of image inside area, or a null rectangle.
QRect inkBox(const QImage &image, const QRect &area)
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (ink(image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The size of the ink of lines drawn whole, one below the other, at scale: what the caption
// looks like when nothing of it is cut.
QSize expectedInk(const app::CaptionLayout &layout, QWidget *widget, qreal scale)
{
    QFontMetricsF metrics(layout.font, widget);
    QSize logical(
        int(layout.area.width() * 2), int(layout.lines.size() * metrics.lineSpacing() + 8));
    QImage image(logical * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(layout.font);
        painter.setPen(Qt::black);
        for (int i = 0; i < layout.lines.size(); ++i)
            painter.drawText(
                QRectF(0, 4 + i * metrics.lineSpacing(), logical.width(), metrics.height()),
                Qt::AlignHCenter | Qt::AlignVCenter, layout.lines[i]);
    }
    return inkBox(image, image.rect()).size();
}

} // namespace

class ScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void captionsAndBoxesAreDrawnWhole()
    {
        const QString shots = qEnvironmentVariable("PURGEVAL_SHOTS");
        QVERIFY2(!shots.isEmpty(), "PURGEVAL_SHOTS: the folder of the screenshots");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();

        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // No window manager on Xvfb: the X focus is given to the window directly.
        QProcess::execute(QStringLiteral("xdotool"),
            {QStringLiteral("windowfocus"), QString::number(window.winId())});
        QTest::qWait(500);

        const QString file = QStringLiteral("%1/first-%2.png").arg(shots).arg(scale);
        QCOMPARE(QProcess::execute(QStringLiteral("import"),
                     {QStringLiteral("-window"), QString::number(window.winId()), file}),
            0);
        QImage shot(file);
        QVERIFY2(!shot.isNull(), qPrintable(file));
        QCOMPARE(shot.size(), window.size() * scale);

        // A logical rectangle of the window in the screenshot's pixels.
        auto device = [&](QWidget *widget, const QRect &rect) {
            QRect r(widget->mapTo(&window, rect.topLeft()), rect.size());
            return QRect(qRound(r.left() * scale), qRound(r.top() * scale),
                qRound(r.width() * scale), qRound(r.height() * scale));
        };

        // Every caption whole: its ink inside the control, clear of its edges, and as wide and
        // as high as the caption drawn on its own. Every fault of the scale is listed, not
        // only the first.
        const int margin = qCeil(3 * scale);
        int checked = 0;
        QStringList faults;
        for (QWidget *widget : window.client()->findChildren<QWidget *>()) {
            app::CaptionLayout layout = app::captionLayoutOf(widget);
            if (layout.lines.isEmpty())
                continue;
            ++checked;
            const QString name = widget->objectName();
            const QRect inside = device(widget, widget->rect());
            const QRect seen = inkBox(shot, inside.adjusted(1, 1, -1, -1));
            if (seen.isNull()) {
                faults << name + QStringLiteral(": no text drawn");
                continue;
            }
            const bool button = qobject_cast<QPushButton *>(widget) != nullptr;
            const QRect clear = button ? inside.adjusted(margin, margin, -margin, -margin)
                                       : inside.adjusted(0, 1, -1, -1);
            if (!clear.contains(seen))
                faults << QStringLiteral("%1: text at the edge (%2,%3 %4x%5 in %6,%7 %8x%9)")
                              .arg(name)
                              .arg(seen.x())
                              .arg(seen.y())
                              .arg(seen.width())
                              .arg(seen.height())
                              .arg(clear.x())
                              .arg(clear.y())
                              .arg(clear.width())
                              .arg(clear.height());
            const QSize expected = expectedInk(layout, widget, scale);
            const int tolerance = qCeil(2 * scale);
            if (qAbs(seen.width() - expected.width()) > tolerance
                || qAbs(seen.height() - expected.height()) > tolerance)
                faults << QStringLiteral("%1: text drawn %2x%3, whole %4x%5")
                              .arg(name)
                              .arg(seen.width())
                              .arg(seen.height())
                              .arg(expected.width())
                              .arg(expected.height());
        }
        QCOMPARE(checked, 15); // thirteen buttons, two labels

        // The three boxes: each side a line of dark pixels along its whole length.
        for (int line = 1; line <= 12; ++line) {
            auto *frame = window.findChild<QWidget *>(QStringLiteral("Line%1").arg(line));
            QVERIFY(frame);
            const QRect r = device(frame, frame->rect());
            const bool horizontal = frame->width() > frame->height();
            int best = 0;
            for (int across = 0; across < std::max(1, horizontal ? r.height() : r.width());
                 ++across) {
                int count = 0;
                for (int along = 0; along < (horizontal ? r.width() : r.height()); ++along) {
                    QPoint p = horizontal ? QPoint(r.left() + along, r.top() + across)
                                          : QPoint(r.left() + across, r.top() + along);
                    count += qGray(shot.pixel(p)) < 96;
                }
                best = std::max(best, count);
            }
            const int length = horizontal ? r.width() : r.height();
            if (best < length - qCeil(scale))
                faults << QStringLiteral("Line%1 at %2 %: %3 of %4 pixels drawn")
                              .arg(line)
                              .arg(scale * 100)
                              .arg(best)
                              .arg(length);
        }
        // The status bar's "Annuler" clear of the window's right and bottom edges by the style's
        // window margins: the strips between them hold nothing but the window's background.
        auto *cancel = window.findChild<QPushButton *>(QStringLiteral("cancel"));
        QVERIFY(cancel);
        const QRect button = device(cancel, cancel->rect());
        const int right =
            window.style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &window);
        const int bottom =
            window.style()->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, &window);
        const QRgb background = shot.pixel(shot.width() - 1, shot.height() - 1);
        auto blank = [&](const QRect &strip) {
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                for (int x = strip.left(); x <= strip.right(); ++x)
                    if (shot.pixel(x, y) != background)
                        return false;
            return true;
        };
        const QRect rightStrip(
            QPoint(button.right() + 2, button.top()), QPoint(shot.width() - 1, button.bottom()));
        const QRect bottomStrip(
            QPoint(button.left(), button.bottom() + 2), QPoint(button.right(), shot.height() - 1));
        if (rightStrip.width() < qFloor(right * scale) - 2 || !blank(rightStrip))
            faults << QStringLiteral("cancel: %1 clear pixels on its right, %2 wanted")
                          .arg(rightStrip.width())
                          .arg(qFloor(right * scale) - 2);
        if (bottomStrip.height() < qFloor(bottom * scale) - 2 || !blank(bottomStrip))
            faults << QStringLiteral("cancel: %1 clear pixels below it, %2 wanted")
                          .arg(bottomStrip.height())
                          .arg(qFloor(bottom * scale) - 2);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(ScreenTest)
#include "ScreenTest.moc"
