// The window against the practice software's layout, and its wiring: each button runs its own
// command in the frame, errors are shown and the window stays.

#include "app/First.h"

#include "app/Backups.h"
#include "app/WindowThread.h"
#include "support/BatchRun.h"
#include "support/Contents.h"
#include "support/Practice.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

using namespace purgeval;

namespace {

// The text is compared with the caption of a button or label and with the content of an edit box,
// which is why the two edit boxes have an empty one.
struct Expected
{
    const char *name;
    const char *text;
    int left, top, width, height; // twips
};

// Tab order, captions and positions of every control, as the practice software lays them out.
const Expected kLayout[] = {
    {"cmdPurgeval", "Lancer Purgeval", 3000, 2040, 3135, 615},
    {"cmdFin", "Fin...", 3360, 6120, 1575, 375},
    {"Command1", "Transfert Patients", 1320, 3360, 2295, 375},
    {"ValideHN", "Validation des HN", 4680, 3360, 3135, 375},
    {"RepReglements", "Réparation Règlements", 1320, 4560, 3135, 495},
    {"RecupPatientMédaroque", "Récup Patients Médaroque", 1920, 360, 3015, 495},
    {"NbPatients", "", 6240, 480, 1335, 285},
    {"Label1", "Nb Patients :", 5160, 480, 1095, 255},
    {"Command2", "Validation des Actes", 1320, 3960, 2295, 375},
    {"LaDateValidation", "", 6720, 3960, 1215, 285},
    {"Label2", "Date Inversée de Fin de Validation", 3960, 3960, 2685, 315},
    {"cmd_RécupKelvo", "Récup Données Kelvo", 1920, 960, 3015, 495},
    {"cmdChangeNumPraticienDURLAC", "Praticien3 DURLAC", 6120, 5400, 1215, 495},
    {"cmdRecupDonneesOrvaneDos", "Récup Données Orvane Dos", 5160, 960, 2655, 495},
    {"cmdCreationCodeActes", "Creation Codes Actes", 6120, 6120, 1215, 495},
    {"cmdRepartionPointVirgule", "Réparation point en Virgule", 4680, 4560, 3135, 495},
    {"cmdRepDemEntente", "Réparation Demandes d'Entente", 1320, 5520, 2655, 375},
};

// Fifteen twips make one pixel, since an inch has 1440 twips and 96 pixels. cmdPurgeval at 3000,
// 2040, 3135, 615 becomes 200, 136, 209, 41.
QRect pixels(int left, int top, int width, int height)
{
    return QRect(
        qRound(left / 15.0), qRound(top / 15.0), qRound(width / 15.0), qRound(height / 15.0));
}

// What the recording jobs saw: which command ran, the cursor while it ran, the boxes' texts.
struct Seen
{
    std::vector<std::string> ran;
    std::vector<Qt::CursorShape> cursors;
    std::vector<std::string> nbPatients;
};
Seen g_seen;
app::First *g_window = nullptr;
// The test's own way to the window's thread, for the recording jobs.
app::WindowCalls *g_calls = nullptr;

// What the recording jobs do beside recording (on the job's thread).
std::function<void(job::JobContext &)> g_behaviour;

template <std::size_t I> void recordingJob(job::JobContext &job)
{
    g_seen.ran.push_back(std::string(app::commandTable()[I].controlName));
    Qt::CursorShape shape {};
    callAndWait(*g_calls, [&shape] { shape = g_window->cursor().shape(); });
    g_seen.cursors.push_back(shape);
    g_seen.nbPatients.push_back(job.ui().nbPatients());
    if (app::commandTable()[I].controlName == "Command1")
        job.open(catalogue::kPatient1); // not in the data folder: the engine's error
    if (g_behaviour)
        g_behaviour(job);
}

template <std::size_t... I> std::vector<job::Command> recordingTable(std::index_sequence<I...>)
{
    std::vector<job::Command> table = app::commandTable();
    ((table[I].job = table[I].job ? recordingJob<I> : nullptr), ...);
    return table;
}

// Answers every message box that opens with OK, keeping its title, icon and text.
struct MessageBoxes
{
    // raw and text differ for a rich text box: raw keeps the tags, which a test needs to see how a
    // path is marked up, while text is what remains once they are gone.
    struct Shown
    {
        QString title;
        QMessageBox::Icon icon;
        QString text; // as the user reads it
        bool onlyOk;
        QString raw; // as given to the box, rich text or plain
    };
    std::vector<Shown> shown;
    QTimer timer;

    MessageBoxes()
    {
        // The timer also ticks in the nested event loop of an open modal box, which is what lets
        // it answer a box while the code that opened it is still waiting. The lambda holds this,
        // so the object has to stay where it is; its QTimer member already prevents copies.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->button(QMessageBox::Ok))
                return; // a question: answered by the test
            // The test compares what a reader sees, so HTML is turned into plain text first. A
            // plain text box is taken as it is, since reading it as HTML could swallow characters
            // such as "<".
            QString text = box->textFormat() == Qt::RichText
                ? QTextDocumentFragment::fromHtml(box->text()).toPlainText()
                : box->text();
            // Everything is copied before the click below, because that click closes the box and
            // its owner may destroy it.
            shown.push_back({box->windowTitle(), box->icon(), text,
                box->standardButtons() == QMessageBox::Ok, box->text()});
            box->button(QMessageBox::Ok)->click();
        });
        // Polls every 10 ms. A box is thus answered shortly after it opens, but not at once, and
        // tests have to wait for it with QTRY_ macros when nothing else blocks them.
        timer.start(10);
    }
};

// Answers the modal windows as they open, in order, one step for each; a step reads what it
// needs and closes its window.
struct Modals
{
    // Step k handles the k-th modal window. A step that leaves its window open makes the following
    // step meet the same window.
    std::vector<std::function<void(QWidget *)>> steps;
    // Number of steps started so far. Tests compare it with the number of steps to know that each
    // expected window did open.
    std::size_t done = 0;
    QTimer timer;

    explicit Modals(std::vector<std::function<void(QWidget *)>> s) : steps(std::move(s))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // The index moves on before the step is called, so a step runs at most once. A window
            // that is modal but not visible yet waits for a later tick, and windows beyond the
            // last step are left alone.
            if (modal && modal->isVisible() && done < steps.size())
                steps[done++](modal);
        });
        timer.start(10);
    }
};

// The text must match exactly, mnemonic included: "&Annuler" finds the button, "Annuler" does not.
// The search covers nested children and stops at the first match.
void clickButton(QWidget *window, const QString &text)
{
    for (auto *button : window->findChildren<QAbstractButton *>())
        if (button->text() == text) {
            button->click();
            return;
        }
    // QFAIL marks the running test as failed but returns from this helper only; the caller goes
    // on.
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

// Acts that "Validation des HN" validates, and a second table it never touches.
std::filesystem::path actsToValidate(test::Practice &practice)
{
    std::filesystem::path actes = practice.createFile(catalogue::kActes);
    // Of the three acts, 'HN' and 'hn' get validated and 'AMO' does not, hence the two changes
    // that the report test expects. The Notes table lets a comparison of the whole content notice
    // damage outside Actes.
    practice.exec(catalogue::kActes,
        "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Détartrage'), "
        "('AMO', 0, 'Couronne'), ('hn', 0, NULL);"
        "CREATE TABLE Notes (Texte TEXT); INSERT INTO Notes VALUES ('gardée');");
    return actes;
}

void runAndWait(app::First &window, const char *controlName)
{
    MessageBoxes boxes;
    QTest::mouseClick(
        window.findChild<QPushButton *>(QString::fromUtf8(controlName)), Qt::LeftButton);
    QTRY_VERIFY(!window.jobRunning() && QApplication::activeModalWidget() == nullptr);
}

// Receives what the window asks the desktop to open.
class Desktop : public QObject
{
    Q_OBJECT

public:
    // In the order of arrival, so a test can check both how many requests were made and which
    // address came first.
    std::vector<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name, "open", through the meta-object system. It
    // therefore has to be a slot taking a QUrl, in a class with Q_OBJECT.
    void open(const QUrl &url) { opened.push_back(url); }
};

// A file of the source tree, whole (PURGEVAL_SOURCE_DIR, which CTest sets).
QString sourceFile(const char *path)
{
    std::ifstream in(
        std::filesystem::path(qEnvironmentVariable("PURGEVAL_SOURCE_DIR").toStdString()) / path);
    std::stringstream text;
    text << in.rdbuf();
    return QString::fromStdString(text.str());
}

using MenuItem = std::pair<QString, QString>; // menu, item: as the user reads them

// The menu items a document sends the user to, written "Menu" > "Item" (the README) or
// « Menu » > « Item » (the manual page), wherever the lines break.
std::set<MenuItem> menuItemsNamedIn(const QString &document)
{
    const QString text = document.simplified().replace(QStringLiteral("\\-"), QStringLiteral("-"));
    static const QRegularExpression named(
        QStringLiteral("(?:\"|« )([^\"«»]+?)(?:\"| ») > (?:\"|« )([^\"«»]+?)(?:\"| »)"));
    std::set<MenuItem> items;
    for (const QRegularExpressionMatch &match : named.globalMatch(text))
        items.insert({match.captured(1), match.captured(2)});
    return items;
}

} // namespace

class FirstTest : public QObject
{
    Q_OBJECT

public:
    FirstTest()
    {
        g_calls = &m_calls;
        // The window reads its options from the test's own settings, never the user's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    }
    ~FirstTest() override { g_calls = nullptr; }

private:
    app::WindowCalls m_calls;
    QTemporaryDir m_settings;

private slots:
    void layoutAsThePracticeSoftware()
    {
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Suppresion des valeurs Null Access"));
        QCOMPARE(window.client()->size(), QSize(621, 456));
        // The menu bar above the client area, the status bar below: the window grows by both.
        QVERIFY(window.menuBar()->isVisible());
        QCOMPARE(window.client()->pos(), QPoint(0, window.menuBar()->height()));
        QCOMPARE(window.size(),
            QSize(621, window.menuBar()->height() + 456 + window.statusBar()->height()));

        QWidget *previous = nullptr;
        for (const Expected &control : kLayout) {
            auto *widget = window.findChild<QWidget *>(QString::fromUtf8(control.name));
            QVERIFY2(widget, control.name);
            QCOMPARE(widget->geometry(),
                pixels(control.left, control.top, control.width, control.height));
            QString text;
            if (auto *button = qobject_cast<QPushButton *>(widget))
                text = button->text();
            else if (auto *label = qobject_cast<QLabel *>(widget))
                text = label->text();
            else if (auto *box = qobject_cast<QLineEdit *>(widget))
                text = box->text();
            QCOMPARE(text, QString::fromUtf8(control.text));
            if (qobject_cast<QLabel *>(widget)) {
                QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
                continue;
            }
            if (previous) {
                QWidget *next = previous->nextInFocusChain();
                while (next->focusPolicy() == Qt::NoFocus)
                    next = next->nextInFocusChain();
                QCOMPARE(next, widget);
            }
            previous = widget;
        }
    }

    void mainButtonHasFocusAndItsFont()
    {
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *main = window.findChild<QPushButton *>(QStringLiteral("cmdPurgeval"));
        QCOMPARE(QApplication::focusWidget(), main);
        // The fault: without Comic Sans MS the button fell back to a calligraphic italic. It
        // asks for the metric-compatible Comic Neue instead, and gets it, bold.
        const QString expected = QFontDatabase::hasFamily(QStringLiteral("Comic Sans MS"))
            ? QStringLiteral("Comic Sans MS")
            : QStringLiteral("Comic Neue");
        QCOMPARE(main->font().family(), expected);
        QCOMPARE(main->font().weight(), QFont::Bold);
        QCOMPARE(main->font().pointSizeF(), 11.25);
        QFontInfo got(main->font());
        QCOMPARE(got.family(), expected);
        QCOMPARE(got.weight(), int(QFont::Bold));
        QVERIFY(!got.italic());
        auto *other = window.findChild<QPushButton *>(QStringLiteral("cmdFin"));
        QVERIFY(other->font().family() != expected);
    }

    void captionsAreShownWhole()
    {
        // Five captions were cut at the specified sizes with a Linux desktop's default font.
        // Each is now drawn on lines broken at spaces, in a smaller size only when need be.
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int wrapped = 0;
        for (const Expected &control : kLayout) {
            if (!*control.text)
                continue;
            auto *widget = window.findChild<QWidget *>(QString::fromUtf8(control.name));
            app::CaptionLayout layout = app::captionLayoutOf(widget);
            const QString caption = QString::fromUtf8(control.text);
            QVERIFY2(!layout.lines.isEmpty(), control.name);
            QCOMPARE(layout.lines.join(QLatin1Char(' ')), caption);
            QCOMPARE(layout.font.family(), widget->font().family());
            QVERIFY2(layout.font.pointSizeF() >= app::kMinimumPointSize, control.name);
            QVERIFY2(widget->rect().contains(layout.area), control.name);
            QFontMetricsF metrics(layout.font, widget);
            for (const QString &line : layout.lines)
                QVERIFY2(metrics.horizontalAdvance(line) <= layout.area.width(),
                    qPrintable(QString::fromUtf8(control.name) + QStringLiteral(": ") + line));
            QVERIFY2(layout.lines.size() * metrics.lineSpacing() - metrics.leading()
                    <= layout.area.height(),
                control.name);
            // A caption that fits keeps the control's own font.
            if (QFontMetricsF(widget->font(), widget).horizontalAdvance(caption)
                <= layout.area.width())
                QCOMPARE(layout.font, widget->font());
            wrapped += layout.lines.size() > 1;
        }
        // The narrow 495-twip buttons hold their captions on two lines.
        for (const char *name : {"cmdChangeNumPraticienDURLAC", "cmdCreationCodeActes"})
            QCOMPARE(app::captionLayoutOf(window.findChild<QWidget *>(QString::fromUtf8(name)))
                         .lines.size(),
                2);
        QVERIFY(wrapped >= 2);
    }

    void boxesAreDrawnWholeAtEveryScale()
    {
        // At 150 % the boxes lost their horizontal lines.
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (qreal scale : {1.0, 1.5, 2.0}) {
            QImage image(window.client()->size() * scale, QImage::Format_RGB32);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
            window.client()->render(&image);
            auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 96; };
            for (const QRect &box : {pixels(960, 240, 7200, 1320), pixels(960, 1800, 7200, 1080),
                     pixels(960, 3120, 7200, 2040)}) {
                // Each side: a run of dark pixels at its place, the whole length of the side.
                auto horizontal = [&](int y) {
                    for (int d = int(y * scale); d < int(y * scale) + int(scale + 0.5); ++d) {
                        int count = 0;
                        for (int x = int(box.left() * scale); x < int(box.right() * scale); ++x)
                            count += dark(x, d);
                        if (count >= int((box.width() - 1) * scale))
                            return true;
                    }
                    return false;
                };
                auto vertical = [&](int x) {
                    for (int d = int(x * scale); d < int(x * scale) + int(scale + 0.5); ++d) {
                        int count = 0;
                        for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y)
                            count += dark(d, y);
                        if (count >= int((box.height() - 1) * scale))
                            return true;
                    }
                    return false;
                };
                const QString where =
                    QStringLiteral("scale %1, box at %2").arg(scale).arg(box.top());
                QVERIFY2(horizontal(box.top()), qPrintable(where + QStringLiteral(" top")));
                QVERIFY2(horizontal(box.top() + box.height()),
                    qPrintable(where + QStringLiteral(" bottom")));
                QVERIFY2(vertical(box.left()), qPrintable(where + QStringLiteral(" left")));
                QVERIFY2(vertical(box.left() + box.width()),
                    qPrintable(where + QStringLiteral(" right")));
            }
        }
    }

    void enterPressesTheFocusedButtonAndTheFocusShows()
    {
        // Only Space pressed a button, and nothing showed the focus when the window opened.
        test::Practice practice;
        const std::vector<job::Command> table = recordingTable(std::make_index_sequence<13>());
        app::First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *main = window.findChild<QPushButton *>(QStringLiteral("cmdPurgeval"));
        QCOMPARE(QApplication::focusWidget(), main);
        const QImage focused = main->grab().toImage();
        auto *validate = window.findChild<QPushButton *>(QStringLiteral("ValideHN"));
        validate->setFocus(Qt::OtherFocusReason);
        QVERIFY(main->grab().toImage() != focused);

        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            g_seen = {};
            MessageBoxes boxes;
            QTest::keyClick(window.windowHandle(), key);
            QTRY_VERIFY(!window.jobRunning() && QApplication::activeModalWidget() == nullptr);
            QCOMPARE(g_seen.ran, std::vector<std::string> {"ValideHN"});
        }
        g_window = nullptr;
    }

    void twelveLinesDrawThreeBoxes()
    {
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        const QRect boxes[] = {pixels(960, 240, 7200, 1320), pixels(960, 1800, 7200, 1080),
            pixels(960, 3120, 7200, 2040)};
        for (int b = 0; b < 3; ++b) {
            auto line = [&](int k) {
                auto *frame = window.findChild<QFrame *>(QStringLiteral("Line%1").arg(4 * b + k));
                return frame ? frame->geometry() : QRect();
            };
            const QRect &box = boxes[b];
            QCOMPARE(line(1), QRect(box.left(), box.top(), box.width() + 1, 1));
            QCOMPARE(line(2), QRect(box.left(), box.top() + box.height(), box.width() + 1, 1));
            QCOMPARE(line(3), QRect(box.left(), box.top(), 1, box.height() + 1));
            QCOMPARE(line(4), QRect(box.left() + box.width(), box.top(), 1, box.height() + 1));
        }
    }

    void eachButtonRunsItsCommandInTheFrame()
    {
        test::Practice practice;
        const std::vector<job::Command> table =
            recordingTable(std::make_index_sequence<13>()); // the thirteen buttons
        app::First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        window.findChild<QLineEdit *>(QStringLiteral("NbPatients"))->setText("12");
        window.findChild<QLineEdit *>(QStringLiteral("LaDateValidation"))->setText("20240101");

        for (const job::Command &command : table) {
            if (!command.job)
                continue;
            g_seen = {};
            MessageBoxes boxes;
            auto *button = window.findChild<QPushButton *>(
                QString::fromUtf8(command.controlName.data(), int(command.controlName.size())));
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(!window.jobRunning() && QApplication::activeModalWidget() == nullptr);
            QCOMPARE(g_seen.ran, std::vector<std::string> {std::string(command.controlName)});
            bool busy = command.cursor == job::BusyCursor::AroundJob
                || command.cursor == job::BusyCursor::UntilMessageClosed;
            QCOMPARE(g_seen.cursors.front(), busy ? Qt::WaitCursor : Qt::ArrowCursor);
            QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
            QCOMPARE(g_seen.nbPatients.front(), std::string("12"));
            if (command.controlName == "Command1") {
                // An error: a warning box naming what failed, and the window stays.
                QCOMPARE(boxes.shown.size(), std::size_t(1));
                QCOMPARE(boxes.shown[0].title, QStringLiteral("Purgeval - erreur"));
                QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
                QCOMPARE(boxes.shown[0].text,
                    QStringLiteral("Fichier introuvable - fichier "
                                   "C:\\Base\\Fichiers\\Patient1.mdb\n"
                                   "La commande n'avait encore rien écrit : aucun fichier "
                                   "n'a changé."));
                QVERIFY(window.isVisible());
            } else if (command.closingMessage.empty()) {
                QVERIFY(boxes.shown.empty());
            } else {
                QCOMPARE(boxes.shown.size(), std::size_t(1));
                QCOMPARE(boxes.shown[0].text,
                    QString::fromUtf8(
                        command.closingMessage.data(), int(command.closingMessage.size())));
                QCOMPARE(boxes.shown[0].icon, QMessageBox::NoIcon);
                QVERIFY(boxes.shown[0].onlyOk);
            }
        }
        g_window = nullptr;
    }

    void windowStaysAliveAndTakesNoClickDuringAJob()
    {
        test::Practice practice;
        const std::vector<job::Command> table = recordingTable(std::make_index_sequence<13>());
        app::First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        g_seen = {};
        std::atomic<bool> release {false};
        g_behaviour = [&release](job::JobContext &job) {
            job.monitor().setPlace("Actes.mdb : Actes", 10);
            job.monitor().boundary(3);
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("ValideHN")), Qt::LeftButton);
        QTRY_VERIFY(window.jobRunning());
        // The status bar follows the job: the window's thread goes on handling its events.
        auto *status = window.statusBar()->findChild<QLabel *>();
        // The fault: it named the control ("ValideHN"); it shows the caption the user clicked.
        QTRY_COMPARE(
            status->text(), QStringLiteral("Validation des HN - Actes.mdb : Actes : 3 / 10"));
        // The fault: the controls looked enabled though they took no click. They are drawn
        // disabled; Cancel and the status bar stay live.
        for (const Expected &control : kLayout)
            QVERIFY2(!window.findChild<QWidget *>(QString::fromUtf8(control.name))->isEnabled(),
                control.name);
        QVERIFY(window.findChild<QPushButton *>(QStringLiteral("cancel"))->isEnabled());
        QVERIFY(status->isEnabled());
        // The specified controls take no click while it runs.
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
        QTest::keyClick(
            window.findChild<QPushButton *>(QStringLiteral("cmdPurgeval")), Qt::Key_Space);
        // Nor do the menus, by mouse or by their mnemonics.
        QVERIFY(!window.menuBar()->isEnabled());
        QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        MessageBoxes boxes;
        release = true;
        QTRY_VERIFY(!window.jobRunning());
        QTRY_COMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(g_seen.ran, std::vector<std::string> {"ValideHN"});
        QVERIFY(window.menuBar()->isEnabled());
        for (const Expected &control : kLayout)
            QVERIFY2(window.findChild<QWidget *>(QString::fromUtf8(control.name))->isEnabled(),
                control.name);
        g_behaviour = nullptr;
        g_window = nullptr;
    }

    void lockWaitShowsInTheStatusBar()
    {
        // During a wait for a file another program holds, only the command's name showed.
        test::Practice practice;
        std::filesystem::path actes = actsToValidate(practice);
        app::First window(practice.engine, practice.job.folders());
        window.show();
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(actes.string().c_str(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        MessageBoxes boxes;
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("ValideHN")), Qt::LeftButton);
        auto *status = window.statusBar()->findChild<QLabel *>();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(),
            QStringLiteral("Validation des HN - En attente de C:\\Base\\Fichiers\\Actes.mdb "
                           "(ouvert par un autre programme)..."),
            3000);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QTRY_VERIFY(!window.jobRunning());
        QTRY_COMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Opération terminée !"));
    }

    void cancelStopsTheJobAtTheNextRecord_data()
    {
        // Each row runs the test once, so both ways to cancel have to lead to the same outcome.
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("CancelButton") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelStopsTheJobAtTheNextRecord()
    {
        QFETCH(bool, byEscape);
        test::Practice practice;
        const std::vector<job::Command> table = recordingTable(std::make_index_sequence<13>());
        app::First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        g_seen = {};
        std::atomic<int> records {0};
        std::atomic<bool> stoppedByCancel {false};
        g_behaviour = [&](job::JobContext &job) {
            job.monitor().setPlace("Actes.mdb : Actes");
            try {
                for (int k = 1;; ++k) {
                    job.monitor().boundary(k);
                    records = k;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            } catch (const engine::Cancelled &) {
                stoppedByCancel = true;
                throw;
            }
        };
        MessageBoxes boxes;
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("cmdPurgeval")), Qt::LeftButton);
        QTRY_VERIFY(records > 3);
        if (byEscape)
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        else
            QTest::mouseClick(
                window.findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        QTRY_VERIFY(!window.jobRunning());
        QVERIFY(stoppedByCancel);
        // The cancellation is said, and no closing message follows.
        QTRY_COMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(boxes.shown[0].text,
            QStringLiteral("La commande « Lancer Purgeval » a été arrêtée à votre demande. Elle "
                           "n'avait encore rien écrit : aucun fichier n'a changé."));
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        g_behaviour = nullptr;
        g_window = nullptr;
    }

    void stopSaysWhatWasWrittenAndWhichSetUndoesIt()
    {
        // "Opération annulée" suggested nothing had changed, while the records written before
        // the stop stay written.
        test::Practice practice;
        std::filesystem::path actes = actsToValidate(practice);
        const std::vector<job::Command> table = recordingTable(std::make_index_sequence<13>());
        app::First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        g_behaviour = [](job::JobContext &job) {
            auto acts = job.open(catalogue::kActes).openRecordset("Actes");
            for (int k = 0; !acts.eof(); acts.moveNext()) {
                acts.edit();
                acts.setField("Libellé", engine::Value("revu"));
                acts.update();
                if (++k == 2)
                    job.monitor().requestCancel(); // as Annuler does, at the next record
            }
        };
        MessageBoxes boxes;
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("ValideHN")), Qt::LeftButton);
        QTRY_VERIFY(!window.jobRunning() && QApplication::activeModalWidget() == nullptr);
        QCOMPARE(
            practice.query(catalogue::kActes, "SELECT count(*) FROM Actes WHERE Libellé = 'revu'")
                .at(0)
                .at(0)
                .integer(),
            2LL);
        std::string set = app::listBackups(practice.engine, practice.job.folders()).at(0).name;
        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(boxes.shown[0].text,
            QStringLiteral("La commande « Validation des HN » a été arrêtée à votre demande. Les "
                           "enregistrements écrits avant l'arrêt sont gardés :\n"
                           "Actes.mdb : 2 enregistrements écrits\n"
                           "Pour revenir à l'état d'avant la commande, restaurez la sauvegarde "
                           "%1 (menu Sauvegardes).")
                .arg(QString::fromStdString(set)));
        g_behaviour = nullptr;
        g_window = nullptr;
    }

    void dateTypedDayFirstAsksFirst()
    {
        // "31/12/2024" is compared character by character with the reversed dates and
        // validates nearly every act: the window asks before it runs.
        test::Practice practice;
        const std::vector<job::Command> table = recordingTable(std::make_index_sequence<13>());
        app::First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        auto *date = window.findChild<QLineEdit *>(QStringLiteral("LaDateValidation"));
        auto *validate = window.findChild<QPushButton *>(QStringLiteral("Command2"));
        struct Case
        {
            const char *typed;
            bool asked;
            const char *answer; // the button pressed, or nullptr to close with Escape
            bool ran;
        };
        const Case cases[] = {
            {"20241231", false, nullptr, true},
            {"31/12/2024", true, "&Annuler", false},
            {"31/12/2024", true, nullptr, false},
            {"31/12/2024", true, "&Continuer", true},
            {"20240230", true, "&Annuler", false},
            {"", true, "&Continuer", true},
        };
        for (const Case &test : cases) {
            date->setText(QString::fromUtf8(test.typed));
            g_seen = {};
            QString question;
            QString defaultButton;
            int asked = 0;
            {
                QTimer answer;
                QObject::connect(&answer, &QTimer::timeout, [&] {
                    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    if (!box || box->objectName() != QStringLiteral("dateQuestion")
                        || !box->isVisible())
                        return;
                    ++asked;
                    question = box->text();
                    defaultButton = box->defaultButton()->text();
                    if (test.answer)
                        clickButton(box, QString::fromUtf8(test.answer));
                    else
                        QTest::keyClick(box, Qt::Key_Escape);
                });
                answer.start(10);
                MessageBoxes boxes;
                QTest::mouseClick(validate, Qt::LeftButton);
                QTRY_VERIFY(!window.jobRunning() && QApplication::activeModalWidget() == nullptr);
                QCOMPARE(asked, test.asked ? 1 : 0);
            }
            if (test.asked) {
                QCOMPARE(defaultButton, QStringLiteral("&Annuler"));
                if (*test.typed)
                    QVERIFY2(question.contains(QStringLiteral("« %1 »").arg(test.typed))
                            && question.contains(QStringLiteral("caractère par caractère")),
                        qPrintable(question));
            }
            QCOMPARE(g_seen.ran.size(), std::size_t(test.ran ? 1 : 0));
        }
        g_window = nullptr;
    }

    void closingDuringAJobStopsItThenCloses()
    {
        test::Practice practice;
        const std::vector<job::Command> table = recordingTable(std::make_index_sequence<13>());
        app::First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        std::atomic<bool> started {false};
        g_behaviour = [&](job::JobContext &job) {
            for (int k = 1;; ++k) {
                job.monitor().boundary(k);
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        MessageBoxes boxes;
        // A real reversed date: anything else asks first, and the question waits for an answer.
        window.findChild<QLineEdit *>(QStringLiteral("LaDateValidation"))
            ->setText(QStringLiteral("20241231"));
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
        QTRY_VERIFY(started);
        window.close();
        QVERIFY(window.isVisible()); // waits for the job to stop
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!window.jobRunning());
        g_behaviour = nullptr;
        g_window = nullptr;
    }

    void menusAreReachedByTheirMnemonics()
    {
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const std::pair<Qt::Key, const char *> menus[] = {
            {Qt::Key_S, "backupsMenu"}, {Qt::Key_R, "reportMenu"}};
        for (auto [key, name] : menus) {
            QTest::keyClick(&window, key, Qt::AltModifier);
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
            QCOMPARE(QApplication::activePopupWidget()->objectName(), QString::fromUtf8(name));
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        }
    }

    void restoreFromTheMenuBringsBackTheExactContent()
    {
        test::Practice practice;
        std::filesystem::path actes = actsToValidate(practice);
        app::First window(practice.engine, practice.job.folders());
        window.show();
        auto before = test::contentOf(actes);
        // Two runs that write: two sets, the older holding the acts as they were at first.
        runAndWait(window, "ValideHN");
        practice.exec(catalogue::kActes,
            "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Pont')");
        runAndWait(window, "ValideHN");
        auto after = test::contentOf(actes);
        std::vector<backup::BackupInfo> sets =
            app::listBackups(practice.engine, practice.job.folders());
        QCOMPARE(sets.size(), std::size_t(2));
        QAction *restore = window.findChild<QAction *>(QStringLiteral("restoreAction"));

        // The list, newest first; answering "Annuler" at the confirmation changes nothing.
        std::vector<QStringList> rows;
        QString question;
        auto chooseOlder = [&](QWidget *dialog) {
            auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("backupList"));
            rows.clear();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                rows.push_back({list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1),
                    list->topLevelItem(i)->text(2)});
            list->setCurrentItem(list->topLevelItem(1));
            clickButton(dialog, QStringLiteral("&Restaurer..."));
        };
        {
            Modals modals({chooseOlder, [&](QWidget *box) {
                               question = qobject_cast<QMessageBox *>(box)->text();
                               clickButton(box, QStringLiteral("&Annuler"));
                           }});
            restore->trigger();
            QCOMPARE(modals.done, std::size_t(2));
        }
        QCOMPARE(rows.size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i)
            QCOMPARE(rows[i],
                QStringList({QString::fromStdString(sets[i].when()),
                    QStringLiteral("Validation des HN (ValideHN)"),
                    QStringLiteral("C:\\Base\\Fichiers\\Actes.mdb")}));
        QVERIFY(sets[0].when() >= sets[1].when());
        QVERIFY2(question.contains(QString::fromStdString(sets[1].name))
                && question.contains(QStringLiteral("C:\\Base\\Fichiers\\Actes.mdb")),
            qPrintable(question));
        QVERIFY(!window.jobRunning());
        QCOMPARE(test::contentOf(actes), after);
        QCOMPARE(app::listBackups(practice.engine, practice.job.folders()).size(), std::size_t(2));

        // Confirmed: it runs like a job, says it is done, and the older content is back.
        QString outcome;
        {
            Modals modals(
                {chooseOlder, [&](QWidget *box) { clickButton(box, QStringLiteral("&Restaurer")); },
                    [&](QWidget *box) {
                        outcome = qobject_cast<QMessageBox *>(box)->text();
                        clickButton(box, QStringLiteral("OK"));
                    }});
            restore->trigger();
            QTRY_VERIFY(modals.done == 3 && !window.jobRunning());
        }
        QVERIFY2(outcome.startsWith(QStringLiteral("Sauvegarde %1 restaurée.")
                                        .arg(QString::fromStdString(sets[1].name))),
            qPrintable(outcome));
        QCOMPARE(test::contentOf(actes), before);

        // A restore refused shows why, and leaves the files as they are.
        std::filesystem::remove(sets[0].folder / sets[0].files[0].file);
        QString error;
        {
            Modals modals({[&](QWidget *dialog) {
                               // The restore's own set of the files it replaced comes first.
                               auto *list =
                                   dialog->findChild<QTreeWidget *>(QStringLiteral("backupList"));
                               QCOMPARE(list->topLevelItem(0)->text(1).left(12),
                                   QStringLiteral("Restauration"));
                               list->setCurrentItem(list->topLevelItem(1));
                               clickButton(dialog, QStringLiteral("&Restaurer..."));
                           },
                [&](QWidget *box) { clickButton(box, QStringLiteral("&Restaurer")); },
                [&](QWidget *box) {
                    error = qobject_cast<QMessageBox *>(box)->text();
                    clickButton(box, QStringLiteral("OK"));
                }});
            restore->trigger();
            QTRY_VERIFY(modals.done == 3 && !window.jobRunning());
        }
        QCOMPARE(error,
            QStringLiteral("Sauvegarde %1 refusée, rien n'a été restauré : la copie Actes.mdb "
                           "manque.")
                .arg(QString::fromStdString(sets[0].name)));
        QCOMPARE(test::contentOf(actes), before);
    }

    void reportsAreKeptAndListedNewestFirst()
    {
        // "Dernier rapport" was kept in memory only: "Aucun rapport" after a restart or a
        // batch run. Each run's report is kept with its backup set, or beside the sets.
        test::Practice practice;
        std::filesystem::path actes = actsToValidate(practice);
        auto shown = [&](app::First &window, int row = 0) {
            QStringList listed;
            QString text;
            Modals modals({[&](QWidget *dialog) {
                auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("reportList"));
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    listed << list->topLevelItem(i)->text(1);
                if (row < list->topLevelItemCount())
                    list->setCurrentItem(list->topLevelItem(row));
                text = dialog->findChild<QPlainTextEdit *>()->toPlainText();
                clickButton(dialog, QStringLiteral("&Fermer"));
            }});
            window.findChild<QAction *>(QStringLiteral("reportsAction"))->trigger();
            return std::make_pair(listed, text);
        };
        {
            app::First window(practice.engine, practice.job.folders());
            window.show();
            QCOMPARE(shown(window).first, QStringList());
            runAndWait(window, "ValideHN"); // validates two acts: a backup set
            runAndWait(window, "ValideHN"); // nothing left to validate: no set
        }
        // purgeval-batch's run, in its own engine, is listed as well.
        practice.exec(catalogue::kActes,
            "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Pont')");
        QCOMPARE(test::batch(practice, {"ValideHN"}).status, 0);

        // A new window on a new engine: as after a restart.
        engine::Engine engine(practice.prefix());
        app::First window(engine, practice.job.folders());
        window.show();
        auto [listed, newest] = shown(window);
        QCOMPARE(listed, QStringList(3, QStringLiteral("Validation des HN (ValideHN)")));
        // Newest first: the batch run's (one act, a set), the window's second (nothing, no
        // set), the window's first.
        QVERIFY2(newest.contains(QStringLiteral("1 modifié")), qPrintable(newest));
        QVERIFY2(shown(window, 1).second.contains(QStringLiteral("Aucune sauvegarde")),
            qPrintable(shown(window, 1).second));
        // The counts against what the first run really changed in the file.
        std::string set = app::listBackups(practice.engine, practice.job.folders()).back().name;
        QCOMPARE(shown(window, 2).second,
            QStringLiteral("Validation des HN (ValideHN) : terminée.\n"
                           "Sauvegarde prise avant d'écrire : %1\n\n"
                           "Actes.mdb, table Actes : 2 enregistrements lus, 2 modifiés, "
                           "0 ajouté, 0 supprimé\n"
                           "    Validé : 2 valeurs changées\n")
                .arg(QString::fromStdString(set)));
        // Kept beside the set's copies, in the JSON of --report.
        std::filesystem::path kept =
            app::listBackups(practice.engine, practice.job.folders()).back().folder
            / "Purgeval-Rapport.json";
        QVERIFY(std::filesystem::is_regular_file(kept));
    }

    void reportViewTellsEachEndWithItsReason()
    {
        // A refused import and a failed cleanup both read "arrêtée avant la fin ; ce qui a été
        // écrit avant l'arrêt est gardé", without their reason.
        test::Practice practice;
        practice.createFile(catalogue::kActes);
        practice.exec(catalogue::kActes, "INSERT INTO Actes (NumPatient) VALUES (1)");
        std::ofstream(
            practice.dataFolder() / std::string(catalogue::kComptesBanques), std::ios::binary)
            << "Nom;Prénom\r\n";
        app::First window(practice.engine, practice.job.folders());
        window.show();
        runAndWait(window, "RecupPatientMédaroque"); // "Nb Patients" is empty: refused
        runAndWait(window, "cmdPurgeval"); // stopped by a text file where a database should be

        // Each listed command with how it ended, and its text.
        std::map<QString, std::pair<QString, QString>> reports;
        Modals modals({[&](QWidget *dialog) {
            auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("reportList"));
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                list->setCurrentItem(list->topLevelItem(i));
                reports[list->topLevelItem(i)->text(1)] = {list->topLevelItem(i)->text(2),
                    dialog->findChild<QPlainTextEdit *>()->toPlainText()};
            }
            clickButton(dialog, QStringLiteral("&Fermer"));
        }});
        window.findChild<QAction *>(QStringLiteral("reportsAction"))->trigger();
        QTRY_VERIFY(modals.done == 1);

        QCOMPARE(reports.size(), std::size_t(2));
        auto [refusedEnd, refused] = reports[QStringLiteral("Récup Patients Médaroque "
                                                            "(RecupPatientMédaroque)")];
        QCOMPARE(refusedEnd, QStringLiteral("refusée"));
        QVERIFY2(refused.startsWith(QStringLiteral(
                     "Récup Patients Médaroque (RecupPatientMédaroque) : refusée, rien n'a été "
                     "changé.\nRaison : Nb Patients : tapez le numéro de la dernière ligne")),
            qPrintable(refused));
        auto [failedEnd, failed] = reports[QStringLiteral("Lancer Purgeval (cmdPurgeval)")];
        QCOMPARE(failedEnd, QStringLiteral("arrêtée par une erreur"));
        std::string set = app::listBackups(practice.engine, practice.job.folders()).at(0).name;
        QVERIFY2(failed.startsWith(
                     QStringLiteral("Lancer Purgeval (cmdPurgeval) : arrêtée par une erreur ; ce "
                                    "qui a été écrit avant l'erreur est gardé.\n"
                                    "Erreur : Ce fichier est un fichier texte, pas une base de "
                                    "données SQLite - fichier "
                                    "C:\\Base\\Fichiers\\ComptesBanques.mdb\n"
                                    "Les enregistrements écrits avant l'erreur sont gardés :\n"
                                    "Actes.mdb : 1 enregistrement écrit\n"
                                    "Pour revenir à l'état d'avant la commande, restaurez la "
                                    "sauvegarde %1 (menu Sauvegardes).\n")
                         .arg(QString::fromStdString(set))),
            qPrintable(failed));
    }

    void reportViewTakesTheUsualKeys()
    {
        test::Practice practice;
        practice.createFile(catalogue::kActes);
        std::string many = "INSERT INTO Actes (CodeSecu, Validé) VALUES ('HN', 0)";
        for (int i = 0; i < 200; ++i)
            many += ", ('HN', 0)";
        practice.exec(catalogue::kActes, many);
        app::First window(practice.engine, practice.job.folders());
        window.show();
        runAndWait(window, "cmdPurgeval"); // a report with a line per field changed
        int top = -1, bottom = -1, maximum = -2;
        Modals modals({[&](QWidget *dialog) {
            auto *view = dialog->findChild<QPlainTextEdit *>();
            view->setFocus();
            dialog->resize(300, 120);
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            bottom = view->verticalScrollBar()->value();
            maximum = view->verticalScrollBar()->maximum();
            QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
            top = view->verticalScrollBar()->value();
            clickButton(dialog, QStringLiteral("&Fermer"));
        }});
        window.findChild<QAction *>(QStringLiteral("reportsAction"))->trigger();
        QVERIFY(maximum > 0);
        QCOMPARE(bottom, maximum);
        QCOMPARE(top, 0);
    }

    void errorsKeepPathsWhole()
    {
        // A Windows path wrapped after "C:" in the error box.
        test::Practice practice;
        const std::vector<job::Command> table = recordingTable(std::make_index_sequence<13>());
        app::First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        MessageBoxes boxes;
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        QTRY_VERIFY(!window.jobRunning() && QApplication::activeModalWidget() == nullptr);
        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QVERIFY2(
            boxes.shown[0].raw.contains(QStringLiteral("<span style=\"white-space:nowrap\">"
                                                       "C:\\Base\\Fichiers\\Patient1.mdb</span>")),
            qPrintable(boxes.shown[0].raw));
        g_window = nullptr;
    }

    void standardDialogsSpeakFrench()
    {
        app::installFrenchTranslation(*qApp);
        QCOMPARE(
            QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
        QLineEdit box;
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("Cop&ier"));
    }

    void openBackupFolderOpensTheFolderBesideTheDataFolder()
    {
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        Desktop desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        QAction *open = window.findChild<QAction *>(QStringLiteral("openBackupsAction"));
        std::filesystem::path folder = practice.dataFolder().parent_path() / "Purgeval-Sauvegardes";

        // None yet: said, nothing opened.
        MessageBoxes boxes;
        open->trigger();
        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QVERIFY(boxes.shown[0].text.startsWith(QStringLiteral("Aucune sauvegarde")));
        QVERIFY(desktop.opened.empty());

        std::filesystem::create_directories(folder);
        open->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(desktop.opened.size(), std::size_t(1));
        QCOMPARE(desktop.opened[0], QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        // Asked of the desktop, which may open nothing all the same: the path shows.
        QCOMPARE(window.statusBar()->currentMessage(),
            QStringLiteral("Dossier des sauvegardes : ") + QString::fromStdString(folder.string()));

        // The fault: with no file manager nothing visible happened. The message gives the
        // folder's full path, whole on one line and selectable.
        open->trigger(); // no handler left: the platform opens nothing
        QCOMPARE(boxes.shown.size(), std::size_t(2));
        const QString path = QString::fromStdString(folder.string());
        QVERIFY2(boxes.shown[1].text.endsWith(QStringLiteral("\n") + path),
            qPrintable(boxes.shown[1].text));
        QVERIFY(boxes.shown[1].raw.contains(QStringLiteral("white-space:nowrap")));
    }

    // The fault: a base folder that does not resolve (a character Windows refuses in a name)
    // made the "Sauvegardes" menu abort the program with an uncaught error. Each menu action
    // shows an error as a command does, and the window stays.
    void menuActionsShowTheirErrorsAndTheWindowStays()
    {
        test::Practice practice;
        job::Folders folders = practice.job.folders();
        folders.cheminFichiers = "C:\\Ba|se\\Fichiers";
        app::First window(practice.engine, folders);
        window.show();
        // The reports are kept beside the backup sets: listing them resolves the same folder.
        for (const char *action : {"restoreAction", "openBackupsAction", "reportsAction"}) {
            MessageBoxes boxes;
            window.findChild<QAction *>(QString::fromLatin1(action))->trigger();
            QCOMPARE(boxes.shown.size(), std::size_t(1));
            QCOMPARE(boxes.shown[0].title, QStringLiteral("Purgeval - erreur"));
            QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes.shown[0].text,
                QStringLiteral("Nom de chemin non valide - fichier C:\\Ba|se\\Fichiers"));
            QVERIFY(window.isVisible());
        }
    }

    void menusAreNamedInTheReadmeAndTheManualAsTheyAre()
    {
        // The README and the manual page sent the user to "Rapport" > "Dernier rapport...",
        // which the window does not have. Every menu item named there is the window's, and
        // every item of the window is named in both.
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        std::set<MenuItem> inWindow;
        for (QAction *menu : window.menuBar()->actions())
            for (QAction *item : menu->menu()->actions())
                if (!item->isSeparator())
                    inWindow.insert({menu->text().remove(QLatin1Char('&')),
                        item->text().remove(QLatin1Char('&'))});
        QVERIFY(inWindow.size() >= 3);
        for (const char *document : {"README.md", "packaging/purgeval.1"}) {
            const QString text = sourceFile(document);
            QVERIFY2(!text.isEmpty(), document);
            const std::set<MenuItem> named = menuItemsNamedIn(text);
            QStringList faults;
            for (const MenuItem &item : named)
                if (!inWindow.contains(item))
                    faults << QStringLiteral("named but not in the window: ") + item.first
                            + QStringLiteral(" > ") + item.second;
            for (const MenuItem &item : inWindow)
                if (!named.contains(item))
                    faults << QStringLiteral("in the window but not named: ") + item.first
                            + QStringLiteral(" > ") + item.second;
            QVERIFY2(faults.isEmpty(),
                qPrintable(QString::fromUtf8(document) + QStringLiteral(":\n")
                    + faults.join(QLatin1Char('\n'))));
        }
    }

    void restoreListShowsWholePathsUnderItsFolder()
    {
        // The "Fichiers" column was cut ("C:\OrvaneMERLO\Fichiers\co...") and the folder of
        // backups was shown nowhere. A set of three files: every path whole, one a line, in its
        // column and in the row's tooltip; above, the folder's path, which a button copies and
        // another opens.
        test::Practice practice;
        const char *const files[][2] = {
            {"Reglements.mdb", "Règlements"}, {"Recette.mdb", "TabRecet"}, {"Actes.mdb", "Actes"}};
        for (auto [file, table] : files) {
            practice.createFile(file);
            const bool recette = std::string_view(table) == "TabRecet";
            practice.exec(file,
                std::string("INSERT INTO ") + table
                    + (recette ? " (MontantEuro, RMontant)" : " (MontantEuros, MontantFrancs)")
                    + " VALUES ('12.50', '81.99')");
        }
        app::First window(practice.engine, practice.job.folders());
        window.show();
        runAndWait(window, "cmdRepartionPointVirgule");
        std::vector<backup::BackupInfo> sets =
            app::listBackups(practice.engine, practice.job.folders());
        QCOMPARE(sets.size(), std::size_t(1));
        QCOMPARE(sets[0].files.size(), std::size_t(3));

        QString folderShown, copied, cell, tooltip;
        int columnWidth = 0, textWidth = 0, rowHeight = 0, lineHeight = 0;
        bool pathWhole = false;
        Modals modals({[&](QWidget *dialog) {
            auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("backupList"));
            QTreeWidgetItem *row = list->topLevelItem(0);
            cell = row->text(2);
            tooltip = row->toolTip(2);
            columnWidth = list->header()->sectionSize(2);
            for (const QString &line : cell.split(QLatin1Char('\n')))
                textWidth = std::max(textWidth, list->fontMetrics().horizontalAdvance(line));
            // Every line of the row shows: it is as high as its files.
            rowHeight = list->visualItemRect(row).height();
            lineHeight = list->fontMetrics().height();
            auto *path = dialog->findChild<QLabel *>(QStringLiteral("backupFolderPath"));
            folderShown = path->text();
            pathWhole = path->width() >= path->fontMetrics().horizontalAdvance(path->text());
            QApplication::clipboard()->clear();
            dialog->findChild<QPushButton *>(QStringLiteral("copyBackupFolderPath"))->click();
            copied = QApplication::clipboard()->text();
            dialog->findChild<QPushButton *>(QStringLiteral("openBackupFolder"))->click();
            clickButton(dialog, QStringLiteral("&Fermer"));
        }});
        Desktop desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        window.findChild<QAction *>(QStringLiteral("restoreAction"))->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(modals.done, std::size_t(1));

        QStringList paths;
        for (const backup::BackupEntry &entry : sets[0].files)
            paths << QString::fromStdString(entry.windowsPath);
        QCOMPARE(cell, paths.join(QLatin1Char('\n')));
        QVERIFY2(columnWidth > textWidth,
            qPrintable(QStringLiteral("%1 pixels for %2").arg(columnWidth).arg(textWidth)));
        QVERIFY2(rowHeight >= 3 * lineHeight,
            qPrintable(
                QStringLiteral("%1 pixels for 3 lines of %2").arg(rowHeight).arg(lineHeight)));
        QCOMPARE(tooltip, paths.join(QLatin1Char('\n')));
        const QString folder = QString::fromStdString(
            (practice.dataFolder().parent_path() / "Purgeval-Sauvegardes").string());
        QCOMPARE(folderShown, folder);
        QVERIFY(pathWhole);
        QCOMPARE(copied, folder);
        QCOMPARE(desktop.opened, std::vector<QUrl> {QUrl::fromLocalFile(folder)});
    }

    void emptyDateSaysPlainlyThatNothingIsValidatedAndStillRuns()
    {
        // The question read "aucun acte ne sera validé. Valider les actes quand même ?". It now
        // says what the command will do; answered, the command runs and shows its message, and
        // no act is validated.
        test::Practice practice;
        std::filesystem::path actes = practice.createFile(catalogue::kActes);
        practice.exec(catalogue::kActes,
            "INSERT INTO Actes (DateActe, CodeSecu, Validé) VALUES ('20241231', 'C', 0)");
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QString question;
        MessageBoxes boxes;
        Modals modals({[&](QWidget *box) {
            question = qobject_cast<QMessageBox *>(box)->text();
            clickButton(box, QStringLiteral("&Continuer"));
        }});
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
        QTRY_VERIFY(!window.jobRunning() && QApplication::activeModalWidget() == nullptr);
        QVERIFY2(question.contains(QStringLiteral("aucun acte ne sera validé"))
                && question.contains(QStringLiteral("sans rien valider"))
                && !question.contains(QStringLiteral("Valider les actes quand même")),
            qPrintable(question));
        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Opération terminée !"));
        QCOMPARE(practice.query(catalogue::kActes, "SELECT Validé FROM Actes"),
            (std::vector<test::Row> {{engine::Value(std::int64_t(0))}}));
    }

    void cancelButtonKeepsTheWindowsMargins()
    {
        // The status bar's "Annuler" touched the window's right and bottom edges. It keeps the
        // style's window margins, as a dialog's contents do (at every scale: these are
        // device-independent pixels; tests/screen checks the screenshots at 150 and 200 %).
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *cancel = window.findChild<QPushButton *>(QStringLiteral("cancel"));
        const QRect button(cancel->mapTo(&window, QPoint(0, 0)), cancel->size());
        const int right =
            window.style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &window);
        const int bottom =
            window.style()->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, &window);
        QVERIFY(right > 0 && bottom > 0);
        const int rightGap = window.width() - (button.x() + button.width());
        const int bottomGap = window.height() - (button.y() + button.height());
        QVERIFY2(rightGap >= right && bottomGap >= bottom,
            qPrintable(QStringLiteral("%1 right, %2 below").arg(rightGap).arg(bottomGap)));
        // Below the client area, not over it.
        QVERIFY(button.top() >= window.client()->geometry().bottom());
    }

    void emptyBaseFolderEndsWithAReasonAndAStatus()
    {
        // With an empty LeChemin the window ends before it shows, with no message box, as the
        // practice software does; started from the desktop menu, nothing seemed to happen and
        // the status was 0. The reason goes to standard error, the status is purgeval-batch's.
        test::Practice practice(false);
        test::Practice::createDatabase(practice.hostPath("C:\\CheminOrvane.mdb"),
            "CREATE TABLE Chemin (LeChemin TEXT, CheminBase TEXT);"
            "INSERT INTO Chemin VALUES ('', 'C:\\Base')");
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("WINEPREFIX"), QString::fromStdString(practice.prefix().string()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(qEnvironmentVariable("PURGEVAL_BINARY_DIR") + QStringLiteral("/purgeval"),
            QStringList());
        // A message box would wait for an answer: the program must end on its own.
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 3);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        // A line of its own, after what the toolkit itself may say of the session.
        QVERIFY2((QLatin1Char('\n') + error)
                     .contains(QStringLiteral("\npurgeval : le dossier de base (LeChemin"))
                && error.contains(
                    QString::fromStdString((practice.driveC() / "CheminOrvane.mdb").string()))
                && error.contains(QStringLiteral("est vide ou absent")),
            qPrintable(error));
        QVERIFY(program.readAllStandardOutput().isEmpty());
    }

    void finEndsTheProgram()
    {
        test::Practice practice;
        app::First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("cmdFin")), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because classes with Q_OBJECT are defined in this .cpp file and not in a header.
QTEST_MAIN(FirstTest)
#include "FirstTest.moc"
