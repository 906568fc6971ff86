// The window's check of the practice files: "Outils" > "Vérifier les fichiers..." runs the check
// on the worker thread, like a job, then shows what it found in a dialog: per file its size,
// free space and result, its tables with their records, and for a damaged file what is wrong
// and the backup set that mends it, which its "Restaurer la sauvegarde..." button restores once
// the check has ended (after the same question as the menu "Sauvegardes" asks). Its "Compacter"
// button runs the compaction, on the worker thread too, and says the sizes before and after.
// The compaction is not offered while a file is damaged: the file is to be restored first.

#include "app/First.h"
#include "app/Maintenance.h"
#include "app/WindowTexts.h"
#include "app/WindowThread.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>

namespace purgeval::app {

namespace {

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString bytes(std::uintmax_t n)
{
    return qText(bytesText(n));
}

// What the technician chose in the check's dialog.
struct CheckChoice
{
    bool compact = false;
    std::optional<backup::BackupInfo> restore; // the set that mends a damaged file
};

// The damaged file whose row (or one of whose lines) item is, when a set mends it.
const backup::CheckedFile *mendedFileOf(QTreeWidgetItem *item,
    const std::vector<std::pair<QTreeWidgetItem *, const backup::CheckedFile *>> &rows)
{
    while (item && item->parent())
        item = item->parent();
    for (const auto &[row, file] : rows)
        if (row == item)
            return file->soundSet ? file : nullptr;
    return nullptr;
}

// Shows the check's findings and what was chosen: "Compacter", or the restore of the set that
// mends the damaged file selected (the first one at the start).
CheckChoice showCheck(const std::vector<backup::CheckedFile> &files, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("checkDialog"));
    dialog.setWindowTitle(qText(texts::kCheckTitle));
    auto *layout = new QVBoxLayout(&dialog);
    auto *list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("checkList"));
    list->setHeaderLabels({qText(texts::kFileColumn), qText(texts::kSizeColumn),
        qText(texts::kFreeSpaceColumn), qText(texts::kResultColumn)});
    int damagedFiles = 0;
    int widest = 0; // the longest line spanning the columns
    std::vector<std::pair<QTreeWidgetItem *, const backup::CheckedFile *>> damagedRows;
    for (const backup::CheckedFile &file : files) {
        auto *item = new QTreeWidgetItem(list, {qText(file.where.windowsPath)});
        item->setText(3, qText(checkResult(file)));
        if (!file.present)
            continue;
        item->setText(1, bytes(file.check.bytes));
        item->setText(2, bytes(std::uintmax_t(file.check.freeBytes())));
        for (const engine::TableRecords &table : file.check.tables)
            new QTreeWidgetItem(item,
                {QStringLiteral("Table ") + qText(table.table), QString(), QString(),
                    qText(texts::recordsText(table.records))});
        if (!damaged(file))
            continue;
        ++damagedFiles;
        damagedRows.emplace_back(item, &file);
        QFont bold = item->font(3);
        bold.setBold(true);
        item->setFont(3, bold);
        for (const std::string &problem : file.check.problems) {
            auto *line = new QTreeWidgetItem(item, {qText(problem)});
            line->setFirstColumnSpanned(true);
            widest = std::max(widest, list->fontMetrics().horizontalAdvance(line->text(0)));
        }
        // A line for each of its sentences, each whole in its tooltip.
        const QString mending =
            qText(mendingText(file, std::string(texts::kRestoreSoundSetHint), false));
        for (const QString &sentence :
            mending.split(QRegularExpression(QStringLiteral("(?<=\\.) (?=\\p{Lu})")))) {
            auto *line = new QTreeWidgetItem(item, {sentence});
            line->setFirstColumnSpanned(true);
            line->setToolTip(0, sentence);
            widest = std::max(widest, list->fontMetrics().horizontalAdvance(sentence));
        }
        item->setExpanded(true);
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list);

    auto *summary = new QLabel(qText(texts::checkSummary(damagedFiles)), &dialog);
    summary->setObjectName(QStringLiteral("checkSummary"));
    summary->setWordWrap(true);
    layout->addWidget(summary);

    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *compact = buttons->addButton(qText(texts::kCompact), QDialogButtonBox::AcceptRole);
    compact->setObjectName(QStringLiteral("compactButton"));
    compact->setToolTip(qText(texts::kCompactTip));
    compact->setEnabled(damagedFiles == 0);
    CheckChoice choice;
    if (!damagedRows.empty()) {
        QPushButton *restore =
            buttons->addButton(qText(texts::kRestoreSoundSet), QDialogButtonBox::ActionRole);
        restore->setObjectName(QStringLiteral("restoreSoundSetButton"));
        auto offer = [restore, damagedRows](QTreeWidgetItem *current) {
            const backup::CheckedFile *file = mendedFileOf(current, damagedRows);
            restore->setEnabled(file != nullptr);
            restore->setToolTip(file
                    ? qText(texts::soundSetTip(file->soundSet->name, file->where.windowsPath))
                    : qText(texts::kNoSoundSetTip));
        };
        QObject::connect(list, &QTreeWidget::currentItemChanged, restore, offer);
        QObject::connect(restore, &QPushButton::clicked, &dialog, [&] {
            if (const backup::CheckedFile *file = mendedFileOf(list->currentItem(), damagedRows)) {
                choice.restore = *file->soundSet;
                dialog.done(QDialog::Rejected);
            }
        });
        auto first = std::find_if(damagedRows.begin(), damagedRows.end(),
            [](const auto &row) { return row.second->soundSet.has_value(); });
        list->setCurrentItem(first != damagedRows.end() ? first->first : damagedRows[0].first);
        offer(list->currentItem());
    }
    buttons->addButton(qText(texts::kClose), QDialogButtonBox::RejectRole)->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Wide enough for the columns and for the longest line under a damaged file, within the
    // screen; a line still cut shows whole in its tooltip.
    const int columns = list->header()->length() + 2 * list->indentation();
    const int lines = widest + 3 * list->indentation();
    int width = std::max({760, columns, lines}) + 2 * layout->contentsMargins().left() + 24;
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    dialog.resize(width, 480);
    choice.compact = dialog.exec() == QDialog::Accepted;
    return choice;
}

} // namespace

void First::checkFiles()
{
    if (m_running)
        return;
    // The set the dialog asked to restore: written on the window's thread while the worker
    // waits, read there once the check has ended.
    auto restore = std::make_shared<std::optional<backup::BackupInfo>>();
    runOnWorker(
        true,
        [this, restore] {
            std::vector<backup::CheckedFile> files;
            job::CommandResult result = runCheck(m_engine, m_job.folders(), files);
            if (result.status != job::CommandResult::Status::Completed)
                return result;
            CheckChoice choice;
            // The worker's thread: the dialog is shown by the window's, the worker waiting.
            callAndWait(m_calls, [&] {
                choice = showCheck(files, this);
                *restore = choice.restore;
            });
            if (!choice.compact)
                return result;
            std::vector<backup::CompactedFile> compacted;
            result = runCompaction(m_engine, m_job.folders(), compacted);
            if (result.status == job::CommandResult::Status::Completed)
                showMessage(compactionText(
                    compacted, m_engine.report().commands.back().backup.value_or(std::string())));
            return result;
        },
        [this, restore](const job::CommandResult &result) {
            showOutcome(result);
            if (*restore && result.status == job::CommandResult::Status::Completed
                && !m_closeWhenDone)
                restoreWithConfirmation(**restore);
        });
}

} // namespace purgeval::app
