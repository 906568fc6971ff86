// The window's check of the practice files: "Outils" > "Vérifier les fichiers..." runs the check
// on the worker thread, like a job, then shows what it found in a dialog: per file its size,
// free space and result, its tables with their records, and for a damaged file what is wrong
// and the backup set that mends it (restored from the menu "Sauvegardes"). Its "Compacter"
// button runs the compaction, on the worker thread too, and says the sizes before and after.
// The compaction is not offered while a file is damaged: the file is to be restored first.

#include "app/First.h"
#include "app/Maintenance.h"
#include "app/WindowThread.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace purgeval {

namespace {

QString qText(const std::string &text)
{
    return QString::fromStdString(text);
}

QString bytes(std::uintmax_t n)
{
    return qText(groupedDigits(n)) + (n > 1 ? QStringLiteral(" octets") : QStringLiteral(" octet"));
}

// Shows the check's findings; whether "Compacter" was pressed.
bool showCheck(const std::vector<data::CheckedFile> &files, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("checkDialog"));
    dialog.setWindowTitle(QStringLiteral("Vérification des fichiers"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("checkList"));
    list->setHeaderLabels({QStringLiteral("Fichier"), QStringLiteral("Taille"),
        QStringLiteral("Espace libre"), QStringLiteral("Résultat")});
    int damagedFiles = 0;
    for (const data::CheckedFile &file : files) {
        auto *item = new QTreeWidgetItem(list, {qText(file.where.windowsPath)});
        item->setText(3, qText(checkResult(file)));
        if (!file.present)
            continue;
        item->setText(1, bytes(file.check.bytes));
        item->setText(2, bytes(std::uintmax_t(file.check.freeBytes())));
        for (const data::TableRecords &table : file.check.tables)
            new QTreeWidgetItem(item,
                {QStringLiteral("Table ") + qText(table.table), QString(), QString(),
                    table.records ? qText(groupedDigits(std::uintmax_t(*table.records)))
                            + (*table.records > 1 ? QStringLiteral(" enregistrements")
                                                  : QStringLiteral(" enregistrement"))
                                  : QStringLiteral("illisible")});
        if (!damaged(file))
            continue;
        ++damagedFiles;
        QFont bold = item->font(3);
        bold.setBold(true);
        item->setFont(3, bold);
        for (const std::string &problem : file.check.problems) {
            auto *line = new QTreeWidgetItem(item, {qText(problem)});
            line->setFirstColumnSpanned(true);
        }
        auto *mending = new QTreeWidgetItem(item,
            {qText(mendingText(file, "menu « Sauvegardes » > « Restaurer une sauvegarde... », "))});
        mending->setFirstColumnSpanned(true);
        mending->setToolTip(0, mending->text(0));
        item->setExpanded(true);
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list);

    auto *summary = new QLabel(damagedFiles == 0
            ? QStringLiteral("Tous les fichiers sont intègres.")
            : QStringLiteral("%1 endommagé : restaurez la sauvegarde indiquée avant de compacter.")
                  .arg(damagedFiles > 1 ? QStringLiteral("%1 fichiers").arg(damagedFiles)
                                        : QStringLiteral("Un fichier")),
        &dialog);
    summary->setObjectName(QStringLiteral("checkSummary"));
    summary->setWordWrap(true);
    layout->addWidget(summary);

    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *compact =
        buttons->addButton(QStringLiteral("&Compacter"), QDialogButtonBox::AcceptRole);
    compact->setObjectName(QStringLiteral("compactButton"));
    compact->setToolTip(QStringLiteral("Sauvegarde les fichiers du cabinet, puis les compacte : "
                                       "la place des enregistrements supprimés est rendue."));
    compact->setEnabled(damagedFiles == 0);
    buttons->addButton(QStringLiteral("&Fermer"), QDialogButtonBox::RejectRole)->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.resize(760, 480);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void First::checkFiles()
{
    if (m_running)
        return;
    runOnWorker(true, [this] {
        std::vector<data::CheckedFile> files;
        CommandResult result = runCheck(m_engine, m_job.folders(), files);
        if (result.status != CommandResult::Status::Completed)
            return result;
        bool compact = false;
        // The worker's thread: the dialog is shown by the window's, the worker waiting.
        callAndWait(m_calls, [&] { compact = showCheck(files, this); });
        if (!compact)
            return result;
        std::vector<data::CompactedFile> compacted;
        result = runCompaction(m_engine, m_job.folders(), compacted);
        if (result.status == CommandResult::Status::Completed)
            showMessage(compactionText(
                compacted, m_engine.report().commands.back().backup.value_or(std::string())));
        return result;
    });
}

} // namespace purgeval
