// The window's preview before writing: off by default and remembered, shown plainly while on; a
// button then shows what it would change, writes nothing until applied, applies as a click
// does, and says whether the real run's report is the preview's.

#include "app/Backups.h"
#include "app/First.h"
#include "support/Practice.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <functional>
#include <vector>

using namespace purgeval;

namespace {

// Answers the modal windows as they open: a message box with OK is noted and closed, any other
// modal window goes to the next step, which reads what it needs and closes it.
struct Modals
{
    // The fields are copied out while the box is still open, so a test can compare them after the
    // box has closed.
    struct Box
    {
        QString title;
        QMessageBox::Icon icon;
        QString text;
    };
    // One step for each modal window without an OK button, in the order the windows are expected
    // to open.
    std::vector<std::function<void(QWidget *)>> steps;
    // Index of the next step, and so also the number of steps already used. A test can compare it
    // with the steps it passed to prove that they all ran.
    std::size_t done = 0;
    std::vector<Box> boxes;
    // Counts modal windows that had no OK button and came after the last step. A test that expects
    // no extra question checks that this stays 0.
    int unexpected = 0;
    QTimer timer;

    // A modal window blocks the code that opened it but still runs an event loop, so a timer can
    // answer it from inside. The callback keeps this object's address, so the object must stay
    // where it was built and outlive the clicks it answers.
    explicit Modals(std::vector<std::function<void(QWidget *)>> s) : steps(std::move(s))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // Most ticks find nothing to answer. A window that is active but not yet visible is
            // left for a later tick.
            if (!modal || !modal->isVisible())
                return;
            auto *box = qobject_cast<QMessageBox *>(modal);
            // The OK test comes first, so a plain message never uses up a step. A message box with
            // other buttons only, such as the date question, falls through to the steps.
            if (box && box->button(QMessageBox::Ok)) {
                boxes.push_back({box->windowTitle(), box->icon(), box->text()});
                box->button(QMessageBox::Ok)->click();
            } else if (done < steps.size()) {
                // The index moves on before the step runs, so a step that closes its window can't
                // be handed the next one as well.
                steps[done++](modal);
            } else {
                ++unexpected;
                // Closing the window lets the waiting click return, so the test fails on its count
                // and not by hanging.
                modal->close();
            }
        });
        timer.start(10);
    }
};

QPushButton *buttonNamed(QWidget *in, const char *name)
{
    // Gives null when no such button exists, which the refusal test relies on; elsewhere the
    // result is used directly, so the name must exist. Names are read as UTF-8 because some hold
    // accents.
    return in->findChild<QPushButton *>(QString::fromUtf8(name));
}

// Seeds three acts, none validated. Two have the HN code, one of them in lower case, so a
// validation by code is expected to change 2. The dates differ so that a validation by date can
// split the rows another way.
std::filesystem::path actsToValidate(test::Practice &practice)
{
    std::filesystem::path actes = practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes,
        "INSERT INTO Actes (CodeSecu, Validé, Libellé, DateActe) VALUES "
        "('HN', 0, 'Détartrage', '20240105'), ('AMO', 0, 'Couronne', '20240210'), "
        "('hn', 0, NULL, '20250101');");
    return actes;
}

// A count gives one row with one column, so the tests compare it with {{n}}. A validated act holds
// -1, while the seeded ones hold 0.
std::vector<test::Row> validated(const test::Practice &practice)
{
    return practice.query(catalogue::kActes, "SELECT count(*) FROM Actes WHERE Validé = -1");
}

// Clicks the button and waits until the window is idle with no modal window left.
void clickAndWait(app::First &window, const char *controlName)
{
    // The waiting macro below keeps processing events, so the timer in Modals goes on answering
    // windows that open after the click returns. A Modals object must therefore be alive before
    // this is called.
    QTest::mouseClick(buttonNamed(window.client(), controlName), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        !window.jobRunning() && QApplication::activeModalWidget() == nullptr, 20000);
}

} // namespace

// Qt Test runs the private slots in turn: initTestCase once, then init before each test. Each test
// builds its own practice, so written data, backup sets and reports never carry over from one test
// to the next.
class PreviewTest : public QObject
{
    Q_OBJECT

    // The settings of the test, never the user's.
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        // Both formats are redirected so that the settings land in the temporary folder whichever
        // one is used. This has to happen before any window is built.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    }

    // The tests turn the preview on and the window remembers it, so without this clearing the test
    // of the default would depend on the order of the tests.
    void init() { QSettings(QStringLiteral("Purgeval"), QStringLiteral("purgeval")).clear(); }

    void offByDefaultRememberedAndShownWhileOn()
    {
        test::Practice practice;
        {
            // The inner block destroys this window before the next one is built, so the second
            // window can only know the choice from what was stored.
            app::First window(practice.engine, practice.job.folders());
            window.show();
            QVERIFY(!window.previewBeforeWriting());
            auto *bar = window.findChild<QToolBar *>(QStringLiteral("previewBar"));
            QVERIFY(bar && !bar->isVisible());
            // As the technician turns it on: "Options" > "Aperçu avant d'écrire".
            QAction *item = window.findChild<QAction *>(QStringLiteral("previewAction"));
            // The ampersand that marks the keyboard shortcut is removed, so the check holds
            // wherever it stands in the text.
            QCOMPARE(
                item->text().remove(QLatin1Char('&')), QStringLiteral("Aperçu avant d'écrire"));
            QVERIFY(item->isCheckable());
            item->trigger();
            QVERIFY(window.previewBeforeWriting());
            QVERIFY(bar->isVisible());
            QVERIFY(window.findChild<QLabel *>(QStringLiteral("previewBanner"))
                        ->text()
                        .startsWith(QStringLiteral("Aperçu avant d'écrire")));
        }
        QVERIFY(QFileInfo(m_settings.path()).isDir());
        {
            app::First window(practice.engine, practice.job.folders());
            window.show();
            QVERIFY(window.previewBeforeWriting());
            QVERIFY(window.findChild<QToolBar *>(QStringLiteral("previewBar"))->isVisible());
            // Turned off here so that the third window proves that "off" is remembered too, and
            // not only "on".
            window.setPreviewBeforeWriting(false);
        }
        app::First window(practice.engine, practice.job.folders());
        QVERIFY(!window.previewBeforeWriting());
    }

    void previewMatchesTheRealRun()
    {
        test::Practice practice;
        actsToValidate(practice);
        app::First window(practice.engine, practice.job.folders());
        window.setPreviewBeforeWriting(true);
        window.show();
        QString shown, title;
        bool bannerShown = false;
        std::vector<test::Row> during;
        // Starts at a value the check can't accept, so the test fails if the step never ran.
        std::size_t setsDuring = 99;
        Modals modals({[&](QWidget *dialog) {
            title = dialog->windowTitle();
            shown =
                dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewText"))->toPlainText();
            bannerShown =
                dialog->findChild<QLabel *>(QStringLiteral("previewDialogBanner"))->isVisible();
            // Read while the dialog is open and before Apply is clicked; afterwards the real run
            // would already have changed both answers.
            during = validated(practice);
            setsDuring = app::listBackups(practice.engine, practice.job.folders()).size();
            buttonNamed(dialog, "applyButton")->click();
        }});
        clickAndWait(window, "ValideHN");
        QCOMPARE(title, QStringLiteral("Aperçu avant d'écrire - Validation des HN"));
        QVERIFY(bannerShown);
        // Nothing written, no backup set made, no box shown while the preview was up.
        QCOMPARE(during, (std::vector<test::Row> {{0}}));
        QCOMPARE(setsDuring, std::size_t(0));
        // Of the three seeded acts, HN and hn match and AMO doesn't, hence 2.
        QVERIFY2(shown.contains(QStringLiteral("Actes.mdb, table Actes : 2 enregistrements lus, 2 "
                                               "modifiés, 0 ajouté, 0 supprimé")),
            qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("    Opération terminée !")));

        // Applied as a click does: the closing message once, the backup set, the report.
        QCOMPARE(modals.unexpected, 0);
        QCOMPARE(modals.boxes.size(), std::size_t(1));
        QCOMPARE(modals.boxes[0].text, QStringLiteral("Opération terminée !"));
        QCOMPARE(validated(practice), (std::vector<test::Row> {{2}}));
        // There was no set while the preview was up, so this one comes from the real run.
        QCOMPARE(app::listBackups(practice.engine, practice.job.folders()).size(), std::size_t(1));
        const std::vector<job::StoredReport> reports =
            job::listReports(practice.engine, practice.job.folders());
        QCOMPARE(reports.size(), std::size_t(1));
        // The real run's report holds the counts the preview showed.
        const std::string real = practice.engine.report().commands.back().countsText();
        // Any text contains an empty one, so the next check would prove nothing if the counts were
        // empty.
        QVERIFY(!real.empty());
        QVERIFY2(shown.contains(QString::fromStdString(real)), real.c_str());
        QVERIFY(window.statusBar()->currentMessage().startsWith(
            QStringLiteral("Le rapport de la commande est celui de l'aperçu")));
    }

    void previewDiffersAfterAnotherWriter()
    {
        test::Practice practice;
        actsToValidate(practice);
        app::First window(practice.engine, practice.job.folders());
        window.setPreviewBeforeWriting(true);
        window.show();
        Modals modals({[&](QWidget *dialog) {
            // Another program adds an act to validate while the preview is read.
            practice.exec(catalogue::kActes,
                "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Soin')");
            buttonNamed(dialog, "applyButton")->click();
        }});
        clickAndWait(window, "ValideHN");
        // The two seeded acts plus the one added during the preview: applying works on the data as
        // it is then, not on the rows the preview counted.
        QCOMPARE(validated(practice), (std::vector<test::Row> {{3}}));
        // The usual closing message comes first, then the warning that the two reports differ.
        QCOMPARE(modals.boxes.size(), std::size_t(2));
        QCOMPARE(modals.boxes[0].text, QStringLiteral("Opération terminée !"));
        QCOMPARE(modals.boxes[1].title, QStringLiteral("Purgeval - aperçu"));
        QCOMPARE(modals.boxes[1].icon, QMessageBox::Warning);
        const QString said = modals.boxes[1].text;
        QVERIFY2(said.contains(QStringLiteral("diffère de l'aperçu")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Actes.mdb, table Actes : 2 lus, 2 modifiés, 0 "
                                              "ajouté, 0 supprimé à l'aperçu ; 3 lus, 3 modifiés")),
            qPrintable(said));
    }

    void cancelWritesNothingAndAClosedRefusalOffersNoApply()
    {
        test::Practice practice;
        actsToValidate(practice);
        app::First window(practice.engine, practice.job.folders());
        window.setPreviewBeforeWriting(true);
        window.show();
        // Starts as true so that the check below fails if the second step never ran.
        bool applyOffered = true;
        QString refusal;
        Modals modals(
            {[&](QWidget *dialog) { buttonNamed(dialog, "previewCancelButton")->click(); },
                [&](QWidget *dialog) {
                    // A null pointer means the dialog has no such button at all, not merely a
                    // disabled one.
                    applyOffered = buttonNamed(dialog, "applyButton") != nullptr;
                    refusal = dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewText"))
                                  ->toPlainText();
                    buttonNamed(dialog, "previewCancelButton")->click();
                }});
        clickAndWait(window, "ValideHN");
        QCOMPARE(validated(practice), (std::vector<test::Row> {{0}}));
        QVERIFY(app::listBackups(practice.engine, practice.job.folders()).empty());
        QVERIFY(job::listReports(practice.engine, practice.job.folders()).empty());
        // Nb Patients is empty: the import would refuse, and nothing is there to apply.
        clickAndWait(window, "RecupPatientMédaroque");
        QVERIFY(!applyOffered);
        QVERIFY2(refusal.contains(QStringLiteral("refuserait de travailler")), qPrintable(refusal));
        QCOMPARE(modals.unexpected, 0);
        // The refusal was read in the preview dialog itself; neither it nor the cancelled preview
        // opened a message box with OK.
        QVERIFY(modals.boxes.empty());
        QVERIFY(job::listReports(practice.engine, practice.job.folders()).empty());
    }

    void dateQuestionIsAskedOnceForThePreviewAndTheRun()
    {
        test::Practice practice;
        actsToValidate(practice);
        app::First window(practice.engine, practice.job.folders());
        window.setPreviewBeforeWriting(true);
        window.show();
        window.findChild<QLineEdit *>(QStringLiteral("LaDateValidation"))
            ->setText(QStringLiteral("2025"));
        QString previewShown;
        Modals modals(
            {[&](QWidget *question) {
                 QCOMPARE(question->objectName(), QStringLiteral("dateQuestion"));
                 for (QAbstractButton *button : qobject_cast<QMessageBox *>(question)->buttons())
                     if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Continuer"))
                         button->click();
             },
                [&](QWidget *dialog) {
                    previewShown =
                        dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewText"))
                            ->toPlainText();
                    // Typed after the question: the run keeps the text the preview was made with.
                    window.findChild<QLineEdit *>(QStringLiteral("LaDateValidation"))
                        ->setText(QStringLiteral("3"));
                    buttonNamed(dialog, "applyButton")->click();
                }});
        clickAndWait(window, "Command2");
        // Two steps, the question and then the preview. Had applying asked the question again, it
        // would have been counted as unexpected.
        QCOMPARE(modals.done, std::size_t(2));
        QCOMPARE(modals.unexpected, 0);
        // "2025" as text comes after "20240105" and "20240210", not after "20250101".
        QVERIFY2(previewShown.contains(QStringLiteral("2 enregistrements lus, 2 modifiés")),
            qPrintable(previewShown));
        // Had the run taken the "3" typed later, all three dates would sort before it as text and
        // the count would be 3, not 2.
        QCOMPARE(validated(practice), (std::vector<test::Row> {{2}}));
        QVERIFY(window.statusBar()->currentMessage().startsWith(
            QStringLiteral("Le rapport de la commande est celui de l'aperçu")));
    }
};

// Supplies a main function with the QApplication that widgets need. The moc include that follows
// is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
