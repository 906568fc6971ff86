// The window's check of the practice files: "Outils" > "Vérifier les fichiers..." shows a
// damaged file with what is wrong and the set that mends it, offering its restore and no
// compaction then; on sound files its "Compacter" button compacts them after a backup set and
// says the sizes.

#include "app/Backups.h"
#include "app/First.h"
#include "backup/BackupSet.h"
#include "backup/FileMaintenance.h"
#include "engine/Database.h"
#include "engine/FileCheck.h"
#include "support/Practice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace purgeval;
namespace fs = std::filesystem;

namespace {

// Answers the modal windows as they open, in order, one step for each.
struct Modals
{
    // The steps usually write to locals of the test by reference, so those locals must be declared
    // before the Modals and outlive it.
    std::vector<std::function<void(QWidget *)>> steps;
    // Counts the steps begun, not those finished, so the tests also wait for the window's job to
    // end.
    std::size_t done = 0;
    QTimer timer;

    explicit Modals(std::vector<std::function<void(QWidget *)>> s) : steps(std::move(s))
    {
        // The lambda holds this, so the object must stay where it was built. The connection ends
        // with the timer, which is a member.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A window not yet visible is left for the next tick. done goes up before the step
            // runs, so no step runs twice, and a window beyond the last step gets no answer.
            if (modal && modal->isVisible() && done < steps.size())
                steps[done++](modal);
        });
        // A modal window's own event loop keeps this timer going, so the window is answered even
        // while the call that opened it has not returned. A Modals must therefore exist before the
        // action is triggered.
        timer.start(10);
    }
};

// Acts with a long wording, a third of them deleted: pages for a compaction to give back.
fs::path actsWithFreePages(test::Practice &practice)
{
    fs::path actes = practice.createFile(catalogue::kActes);
    // Each wording is 300 times x and then its number. Of the 1500 rows, those whose rowid is a
    // multiple of 3 go, which leaves 1000 and room spread over the whole file.
    practice.exec(catalogue::kActes,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO Actes (CodeSecu, Libellé) SELECT 'SC', printf('%.300c', 'x') || i FROM n; "
        "DELETE FROM Actes WHERE rowid % 3 = 0");
    return actes;
}

// The last leaf page of records cleared behind SQLite's back.
void damage(const fs::path &file)
{
    // Opened for reading and writing together: for writing alone, the file would be emptied.
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::size_t pageSize = 4096;
    // Pages count from 1, so page 2 starts at byte 4096. Page 1 is left out because it begins with
    // the database header, not with a page type.
    for (std::size_t page = fs::file_size(file) / pageSize; page >= 2; --page) {
        char type = 0;
        bytes.seekg(std::streamoff((page - 1) * pageSize));
        // In SQLite's file format a page's first byte gives its type, and 0x0D is a leaf of a
        // table.
        if (bytes.get(type) && type == 0x0D) {
            // A seek is required between a read and a write on the same stream, and the read has
            // moved one byte past the type.
            bytes.seekp(std::streamoff((page - 1) * pageSize));
            // 0 is no page type, so SQLite can no longer make sense of the page.
            bytes.put(0);
            return;
        }
    }
}

// Gives nullptr when the list or the file is missing. The row belongs to the dialog, so its texts
// must be copied before the dialog closes.
QTreeWidgetItem *rowOf(QWidget *dialog, const QString &file)
{
    auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("checkList"));
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == file)
            return list->topLevelItem(i);
    return nullptr;
}

// Takes a null item and gives an empty text, so a missing row fails a comparison instead of
// crashing the test.
QString childrenText(QTreeWidgetItem *item)
{
    QStringList lines;
    for (int i = 0; item && i < item->childCount(); ++i)
        lines << item->child(i)->text(0) + QLatin1Char(' ') + item->child(i)->text(3);
    return lines.join(QLatin1Char('\n'));
}

// A backup set of actes as it is now, under its name.
std::string backUp(const fs::path &actes, const fs::path &prefix)
{
    engine::Database database("C:\\Base\\Fichiers\\Actes.mdb", actes);
    database.holdWriteLock();
    backup::BackupSet set(std::chrono::system_clock::now(), "ValideHN", prefix);
    set.add(database);
    database.rollback();
    return set.name();
}

// A step that keeps a message box's text, as plain text, and answers OK.
std::function<void(QWidget *)> keepTextAndAnswerOk(QString &text)
{
    // text is filled when the box opens, well after this function has returned, so the caller's
    // string must outlive the step. The markup is removed because it could split what the test
    // searches for.
    return [&text](QWidget *box) {
        auto *messageBox = qobject_cast<QMessageBox *>(box);
        QVERIFY(messageBox);
        text = QTextDocumentFragment::fromHtml(messageBox->text()).toPlainText();
        messageBox->button(QMessageBox::Ok)->click();
    };
}

// The text is compared whole, with its mnemonic: "&Restaurer" is found neither by "Restaurer" nor
// on a button that reads "&Restaurer...".
QPushButton *buttonOf(QWidget *box, const QString &text)
{
    for (QPushButton *button : box->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

class CheckDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void aDamagedFileIsShownWithTheSetThatMendsIt()
    {
        test::Practice practice;
        fs::path actes = actsWithFreePages(practice);
        // Before the damage, or the set would hold the damaged copy and could mend nothing.
        const std::string mending = backUp(actes, practice.prefix());
        damage(actes);
        app::First window(practice.engine, practice.job.folders());
        window.show();

        QString result, details;
        // Starts as the wrong answer, so the test fails if the step never sets it.
        bool compactOffered = true;
        {
            Modals modals({[&](QWidget *dialog) {
                QTreeWidgetItem *row =
                    rowOf(dialog, QStringLiteral("C:\\Base\\Fichiers\\Actes.mdb"));
                result = row ? row->text(3) : QString();
                details = childrenText(row);
                compactOffered =
                    dialog->findChild<QPushButton *>(QStringLiteral("compactButton"))->isEnabled();
                qobject_cast<QDialog *>(dialog)->reject();
            }});
            window.findChild<QAction *>(QStringLiteral("checkFilesAction"))->trigger();
            QTRY_VERIFY(modals.done == 1 && !window.jobRunning());
        }
        QCOMPARE(result, QStringLiteral("ENDOMMAGÉ"));
        // The name of the SQLite function that refuses the page, as it stands in SQLite's own
        // message.
        QVERIFY2(details.contains(QStringLiteral("btreeInitPage")), qPrintable(details));
        QVERIFY2(details.contains(QString::fromStdString(mending)), qPrintable(details));
        QVERIFY(!compactOffered);
    }

    void restoreButtonRestoresTheSetThatMendsTheDamagedFile()
    {
        test::Practice practice;
        fs::path actes = actsWithFreePages(practice);
        const std::string mending = backUp(actes, practice.prefix());
        damage(actes);
        // Makes sure the damage took; otherwise the last check would pass without any restore.
        QVERIFY(!engine::checkDatabaseFile(actes, "Actes.mdb").sound());
        app::First window(practice.engine, practice.job.folders());
        window.show();

        QString question, message;
        {
            Modals modals({[&](QWidget *dialog) {
                               auto *restore = dialog->findChild<QPushButton *>(
                                   QStringLiteral("restoreSoundSetButton"));
                               QVERIFY(restore && restore->isEnabled());
                               restore->click();
                           },
                [&](QWidget *box) {
                    auto *messageBox = qobject_cast<QMessageBox *>(box);
                    QVERIFY(messageBox);
                    question = messageBox->text();
                    buttonOf(box, QStringLiteral("&Restaurer"))->click();
                },
                keepTextAndAnswerOk(message)});
            window.findChild<QAction *>(QStringLiteral("checkFilesAction"))->trigger();
            // Three windows: the check, the question and the outcome.
            QTRY_VERIFY(modals.done == 3 && !window.jobRunning());
        }
        QVERIFY2(question.contains(QString::fromStdString(mending)), qPrintable(question));
        QVERIFY2(message.contains(QString::fromStdString(mending)), qPrintable(message));
        QVERIFY(engine::checkDatabaseFile(actes, "Actes.mdb").sound());
    }

    void compactButtonCompactsAfterABackupSet()
    {
        test::Practice practice;
        fs::path actes = actsWithFreePages(practice);
        const auto before = fs::file_size(actes);
        app::First window(practice.engine, practice.job.folders());
        window.show();

        QString result, message;
        {
            Modals modals(
                {[&](QWidget *dialog) {
                     QTreeWidgetItem *row =
                         rowOf(dialog, QStringLiteral("C:\\Base\\Fichiers\\Actes.mdb"));
                     result = row ? row->text(3) : QString();
                     dialog->findChild<QPushButton *>(QStringLiteral("compactButton"))->click();
                 },
                    keepTextAndAnswerOk(message)});
            window.findChild<QAction *>(QStringLiteral("checkFilesAction"))->trigger();
            QTRY_VERIFY(modals.done == 2 && !window.jobRunning());
        }
        QCOMPARE(result, QStringLiteral("intègre"));
        QVERIFY(fs::file_size(actes) < before);
        std::vector<backup::BackupInfo> sets =
            app::listBackups(practice.engine, practice.job.folders());
        // The practice began with no set, so this one comes from the compaction. A failure here
        // returns before sets[0] is read.
        QCOMPARE(sets.size(), std::size_t(1));
        QCOMPARE(sets[0].command(), std::string(backup::kCompactionName));
        QVERIFY2(message.contains(QStringLiteral("C:\\Base\\Fichiers\\Actes.mdb"))
                && message.contains(QString::fromStdString(sets[0].name)),
            qPrintable(message));
    }
};

QTEST_MAIN(CheckDialogTest)
#include "CheckDialogTest.moc"
