// The window against the practice software's layout, and its wiring: each button runs its own
// command in the frame, errors are shown and the window stays.

#include "app/First.h"

#include "support/Practice.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

using namespace purgeval;

namespace {

struct Expected
{
    const char *name;
    const char *text;
    int left, top, width, height; // twips
};

// Tab order, captions and positions of every control, as the practice software lays them out.
const Expected kLayout[] = {
    {"cmdPurgeval",                 "Lancer Purgeval",                     3000, 2040, 3135, 615},
    {"cmdFin",                      "Fin...",                              3360, 6120, 1575, 375},
    {"Command1",                    "Transfert Patients",                  1320, 3360, 2295, 375},
    {"ValideHN",                    "Validation des HN",                   4680, 3360, 3135, 375},
    {"RepReglements",               "Réparation Règlements",             1320, 4560, 3135, 495},
    {"RecupPatientMédaroque",      "Récup Patients Médaroque",          1920, 360,  3015, 495},
    {"NbPatients",                  "",                                    6240, 480,  1335, 285},
    {"Label1",                      "Nb Patients :",                       5160, 480,  1095, 255},
    {"Command2",                    "Validation des Actes",                1320, 3960, 2295, 375},
    {"LaDateValidation",            "",                                    6720, 3960, 1215, 285},
    {"Label2",                      "Date Inversée de Fin de Validation", 3960, 3960, 2685, 315},
    {"cmd_RécupKelvo",             "Récup Données Kelvo",               1920, 960,  3015, 495},
    {"cmdChangeNumPraticienDURLAC", "Praticien3 DURLAC",                   6120, 5400, 1215, 495},
    {"cmdRecupDonneesOrvaneDos",    "Récup Données Orvane Dos",          5160, 960,  2655, 495},
    {"cmdCreationCodeActes",        "Creation Codes Actes",                6120, 6120, 1215, 495},
    {"cmdRepartionPointVirgule",    "Réparation point en Virgule",        4680, 4560, 3135, 495},
    {"cmdRepDemEntente",            "Réparation Demandes d'Entente",      1320, 5520, 2655, 375},
};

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
First *g_window = nullptr;

// What the recording jobs do beside recording (on the job's thread).
std::function<void(JobContext &)> g_behaviour;

template <std::size_t I> void recordingJob(JobContext &job)
{
    g_seen.ran.push_back(std::string(commandTable()[I].controlName));
    Qt::CursorShape shape {};
    QMetaObject::invokeMethod(
        g_window, [&shape] { shape = g_window->cursor().shape(); }, Qt::BlockingQueuedConnection);
    g_seen.cursors.push_back(shape);
    g_seen.nbPatients.push_back(job.ui().nbPatients());
    if (commandTable()[I].controlName == "Command1")
        job.open(catalogue::kPatient1); // not in the data folder: the engine's error
    if (g_behaviour)
        g_behaviour(job);
}

template <std::size_t... I> std::vector<Command> recordingTable(std::index_sequence<I...>)
{
    std::vector<Command> table = commandTable();
    ((table[I].job = table[I].job ? recordingJob<I> : nullptr), ...);
    return table;
}

// Answers every message box that opens with OK, keeping its title, icon and text.
struct MessageBoxes
{
    struct Shown
    {
        QString title;
        QMessageBox::Icon icon;
        QString text;
        bool onlyOk;
    };
    std::vector<Shown> shown;
    QTimer timer;

    MessageBoxes()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown.push_back({box->windowTitle(), box->icon(), box->text(),
                box->standardButtons() == QMessageBox::Ok});
            box->button(QMessageBox::Ok)->click();
        });
        timer.start(10);
    }
};

} // namespace

class FirstTest : public QObject
{
    Q_OBJECT

private slots:
    void layoutAsThePracticeSoftware()
    {
        test::Practice practice;
        First window(practice.engine, practice.job.folders());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Suppresion des valeurs Null Access"));
        QCOMPARE(window.client()->size(), QSize(621, 456));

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
        First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *main = window.findChild<QPushButton *>(QStringLiteral("cmdPurgeval"));
        QCOMPARE(QApplication::focusWidget(), main);
        QCOMPARE(main->font().family(), QStringLiteral("Comic Sans MS"));
        QCOMPARE(main->font().weight(), QFont::Bold);
        QCOMPARE(main->font().pointSizeF(), 11.25);
        auto *other = window.findChild<QPushButton *>(QStringLiteral("cmdFin"));
        QVERIFY(other->font().family() != QStringLiteral("Comic Sans MS"));
    }

    void twelveLinesDrawThreeBoxes()
    {
        test::Practice practice;
        First window(practice.engine, practice.job.folders());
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
        const std::vector<Command> table =
            recordingTable(std::make_index_sequence<13>()); // the thirteen buttons
        First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        window.findChild<QLineEdit *>(QStringLiteral("NbPatients"))->setText("12");

        for (const Command &command : table) {
            if (!command.job)
                continue;
            g_seen = {};
            MessageBoxes boxes;
            auto *button = window.findChild<QPushButton *>(
                QString::fromUtf8(command.controlName.data(), int(command.controlName.size())));
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(!window.jobRunning() && QApplication::activeModalWidget() == nullptr);
            QCOMPARE(g_seen.ran, std::vector<std::string> {std::string(command.controlName)});
            bool busy = command.cursor == BusyCursor::AroundJob
                || command.cursor == BusyCursor::UntilMessageClosed;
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
                                   "C:\\Base\\Fichiers\\Patient1.mdb"));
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
        const std::vector<Command> table = recordingTable(std::make_index_sequence<13>());
        First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        g_seen = {};
        std::atomic<bool> release {false};
        g_behaviour = [&release](JobContext &job) {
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
        QTRY_COMPARE(status->text(), QStringLiteral("ValideHN - Actes.mdb : Actes : 3 / 10"));
        // The specified controls take no click while it runs.
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
        QTest::keyClick(
            window.findChild<QPushButton *>(QStringLiteral("cmdPurgeval")), Qt::Key_Space);
        MessageBoxes boxes;
        release = true;
        QTRY_VERIFY(!window.jobRunning());
        QTRY_COMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(g_seen.ran, std::vector<std::string> {"ValideHN"});
        g_behaviour = nullptr;
        g_window = nullptr;
    }

    void cancelStopsTheJobAtTheNextRecord_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("CancelButton") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelStopsTheJobAtTheNextRecord()
    {
        QFETCH(bool, byEscape);
        test::Practice practice;
        const std::vector<Command> table = recordingTable(std::make_index_sequence<13>());
        First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        g_seen = {};
        std::atomic<int> records {0};
        std::atomic<bool> stoppedByCancel {false};
        g_behaviour = [&](JobContext &job) {
            job.monitor().setPlace("Actes.mdb : Actes");
            try {
                for (int k = 1;; ++k) {
                    job.monitor().boundary(k);
                    records = k;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            } catch (const Cancelled &) {
                stoppedByCancel = true;
                throw;
            }
        };
        MessageBoxes boxes;
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("cmdPurgeval")), Qt::LeftButton);
        QTRY_VERIFY(records > 3);
        if (byEscape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(
                window.findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        QTRY_VERIFY(!window.jobRunning());
        QVERIFY(stoppedByCancel);
        // The cancellation is said, and no closing message follows.
        QTRY_COMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Opération annulée"));
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        g_behaviour = nullptr;
        g_window = nullptr;
    }

    void closingDuringAJobStopsItThenCloses()
    {
        test::Practice practice;
        const std::vector<Command> table = recordingTable(std::make_index_sequence<13>());
        First window(practice.engine, practice.job.folders(), table);
        g_window = &window;
        window.show();
        std::atomic<bool> started {false};
        g_behaviour = [&](JobContext &job) {
            for (int k = 1;; ++k) {
                job.monitor().boundary(k);
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        MessageBoxes boxes;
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

    void finEndsTheProgram()
    {
        test::Practice practice;
        First window(practice.engine, practice.job.folders());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(
            window.findChild<QPushButton *>(QStringLiteral("cmdFin")), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(FirstTest)
#include "FirstTest.moc"
