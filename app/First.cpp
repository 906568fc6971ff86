#include "app/First.h"

#include "app/Backups.h"
#include "app/WindowThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace purgeval {

namespace {

enum class Kind { Button, TextBox, Label };

struct Control
{
    const char *name;
    Kind kind;
    const char *text; // a button's caption comes from the command table
    int left, top, width, height; // twips
};

// In tab order.
const Control kControls[] = {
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
};

// The three boxes, each drawn by four lines: top, bottom, left, right (corners in twips).
struct Box
{
    int left, top, right, bottom;
};
const Box kBoxes[] = {{960, 240, 8160, 1560}, {960, 1800, 8160, 2880}, {960, 3120, 8160, 5160}};

const int kClientWidth = 9315;
const int kClientHeight = 6840;

int px(int twips)
{
    return (twips + First::kTwipsPerPixel / 2) / First::kTwipsPerPixel;
}

QRect rectOf(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// How a backup set or a report names the command that made it: its caption and control name.
QString commandTitle(const std::string &controlName)
{
    if (const Command *command = findCommand(controlName))
        return qText(command->caption) + QStringLiteral(" (") + qText(controlName)
            + QStringLiteral(")");
    if (controlName == "Restauration")
        return QStringLiteral("Restauration (les fichiers d'avant une restauration)");
    return qText(controlName);
}

QString filesOf(const data::BackupInfo &set, const QString &separator)
{
    QStringList files;
    for (const data::BackupEntry &entry : set.files)
        files << qText(entry.windowsPath);
    return files.join(separator);
}

// The sets, most recent first, with their date and time, command and files; the index of the
// one chosen, or -1.
int chooseBackup(const std::vector<data::BackupInfo> &sets, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("restoreDialog"));
    dialog.setWindowTitle(QStringLiteral("Restaurer une sauvegarde"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(sets.empty()
            ? QStringLiteral("Aucune sauvegarde.")
            : QStringLiteral("Sauvegardes prises avant chaque commande qui a écrit, "
                             "de la plus récente à la plus ancienne :"),
        &dialog));
    auto *list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("backupList"));
    list->setHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Commande"), QStringLiteral("Fichiers")});
    list->setRootIsDecorated(false);
    for (const data::BackupInfo &set : sets) {
        auto *item = new QTreeWidgetItem(list,
            {qText(set.when()), commandTitle(set.command()), filesOf(set, QStringLiteral(", "))});
        item->setToolTip(0, qText(set.name));
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *restore =
        buttons->addButton(QStringLiteral("&Restaurer..."), QDialogButtonBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restoreButton"));
    buttons->addButton(QStringLiteral("&Fermer"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    QObject::connect(list, &QTreeWidget::currentItemChanged, restore,
        [restore](QTreeWidgetItem *current) { restore->setEnabled(current != nullptr); });
    restore->setEnabled(false);
    if (!sets.empty())
        list->setCurrentItem(list->topLevelItem(0));
    dialog.resize(720, 360);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return -1;
    return list->indexOfTopLevelItem(list->currentItem());
}

} // namespace

First::First(
    data::Engine &engine, Folders folders, const std::vector<Command> &commands, QWidget *parent)
    : QMainWindow(parent), m_engine(engine), m_job(*this, engine, std::move(folders)),
      m_client(new QWidget(this))
{
    setObjectName("First");
    setWindowTitle(QStringLiteral("Suppresion des valeurs Null Access"));
    m_client->setObjectName("client");
    m_client->setFixedSize(px(kClientWidth), px(kClientHeight));
    setCentralWidget(m_client);

    m_progress = new QLabel(this);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setObjectName("cancel");
    m_cancel->setEnabled(false);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    connect(m_cancel, &QPushButton::clicked, this, &First::cancel);
    statusBar()->addWidget(m_progress, 1);
    statusBar()->addPermanentWidget(m_cancel);
    statusBar()->setSizeGripEnabled(false);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &First::showProgress);

    // The menu bar, above the client area; reached from the keyboard by its mnemonics.
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    QMenu *backups = menuBar()->addMenu(QStringLiteral("&Sauvegardes"));
    backups->setObjectName(QStringLiteral("backupsMenu"));
    backups
        ->addAction(
            QStringLiteral("&Restaurer une sauvegarde..."), this, &First::chooseBackupToRestore)
        ->setObjectName(QStringLiteral("restoreAction"));
    backups
        ->addAction(
            QStringLiteral("&Ouvrir le dossier des sauvegardes"), this, &First::openBackupFolder)
        ->setObjectName(QStringLiteral("openBackupsAction"));
    QMenu *report = menuBar()->addMenu(QStringLiteral("&Rapport"));
    report->setObjectName(QStringLiteral("reportMenu"));
    report->addAction(QStringLiteral("&Dernier rapport..."), this, &First::showLastReport)
        ->setObjectName(QStringLiteral("lastReportAction"));

    int line = 1;
    for (const Box &box : kBoxes) {
        const QRect sides[] = {
            QRect(px(box.left), px(box.top), px(box.right) - px(box.left) + 1, 1),
            QRect(px(box.left), px(box.bottom), px(box.right) - px(box.left) + 1, 1),
            QRect(px(box.left), px(box.top), 1, px(box.bottom) - px(box.top) + 1),
            QRect(px(box.right), px(box.top), 1, px(box.bottom) - px(box.top) + 1),
        };
        for (const QRect &side : sides) {
            auto *frame = new QFrame(m_client);
            frame->setObjectName(QStringLiteral("Line%1").arg(line++));
            frame->setFrameShape(side.height() == 1 ? QFrame::HLine : QFrame::VLine);
            frame->setFrameShadow(QFrame::Plain);
            frame->setLineWidth(1);
            frame->setGeometry(side);
        }
    }

    QWidget *previous = nullptr;
    for (const Control &control : kControls) {
        QWidget *widget = nullptr;
        QRect geometry = rectOf(control.left, control.top, control.width, control.height);
        switch (control.kind) {
        case Kind::Button: {
            auto found = std::find_if(commands.begin(), commands.end(),
                [&](const Command &c) { return c.controlName == control.name; });
            auto *button = new QPushButton(m_client);
            if (found != commands.end()) {
                const Command &command = *found;
                button->setText(
                    QString::fromUtf8(command.caption.data(), qsizetype(command.caption.size())));
                connect(button, &QPushButton::clicked, this, [this, &command] { start(command); });
            }
            widget = button;
            break;
        }
        case Kind::TextBox: {
            auto *box = new QLineEdit(m_client);
            (std::string_view(control.name) == "NbPatients" ? m_nbPatients : m_dateValidation) =
                box;
            widget = box;
            break;
        }
        case Kind::Label:
            widget = new QLabel(QString::fromUtf8(control.text), m_client);
            break;
        }
        widget->setObjectName(QString::fromUtf8(control.name));
        widget->setGeometry(geometry);
        widget->installEventFilter(this);
        if (control.kind != Kind::Label) {
            if (previous)
                setTabOrder(previous, widget);
            previous = widget;
        }
    }

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    auto *main = findChild<QPushButton *>(QStringLiteral("cmdPurgeval"));
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setBold(true); // weight 700
    font.setPointSizeF(11.25);
    main->setFont(font);
    main->setFocus();
}

First::~First()
{
    if (m_worker.joinable()) {
        m_engine.monitor().requestCancel();
        m_worker.join();
    }
}

template <typename F> void First::onWindowThread(F &&f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        callAndWait(this, std::forward<F>(f));
}

void First::start(const Command &command)
{
    if (m_running)
        return;
    if (!command.job) { // cmdFin
        close();
        return;
    }
    // The boxes' texts as they are when the button is pressed.
    m_nbPatientsText = m_nbPatients->text().toStdString();
    m_dateValidationText = m_dateValidation->text().toStdString();
    runOnWorker(true, [this, &command] { return runCommand(command, m_job); });
}

void First::runOnWorker(bool cancellable, std::function<CommandResult()> work)
{
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    m_cancellable = cancellable;
    menuBar()->setEnabled(false);
    m_cancel->setEnabled(cancellable);
    m_progressTimer->start();
    m_worker = std::thread([this, work = std::move(work)] {
        CommandResult result = work();
        post(this, [this, result] { finished(result); });
    });
}

void First::finished(const CommandResult &result)
{
    m_worker.join();
    m_running = false;
    m_progressTimer->stop();
    m_cancel->setEnabled(false);
    menuBar()->setEnabled(true);
    m_progress->clear();
    switch (result.status) {
    case CommandResult::Status::Completed:
    case CommandResult::Status::Refused:
        break;
    case CommandResult::Status::Cancelled:
        showMessage(result.error);
        break;
    case CommandResult::Status::Quit:
        close();
        break;
    case CommandResult::Status::Failed: {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Purgeval - erreur"),
            QString::fromStdString(result.error), QMessageBox::Ok, this);
        box.exec();
        break;
    }
    }
    if (m_closeWhenDone)
        close();
}

void First::chooseBackupToRestore()
{
    if (m_running)
        return;
    std::vector<data::BackupInfo> sets = listBackups(m_engine, m_job.folders());
    int chosen = chooseBackup(sets, this);
    if (chosen < 0)
        return;
    const data::BackupInfo set = sets[std::size_t(chosen)];

    QString when = qText(set.when());
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("Restaurer une sauvegarde"),
        QStringLiteral("Restaurer la sauvegarde %1%2 ?\n\n"
                       "Ces fichiers reprendront le contenu qu'ils avaient alors :\n%3\n\n"
                       "Leur contenu actuel est d'abord sauvegardé, pour pouvoir revenir en "
                       "arrière.")
            .arg(qText(set.name),
                when.isEmpty() ? QString()
                               : QStringLiteral(" (") + commandTitle(set.command())
                        + QStringLiteral(", du ") + when + QStringLiteral(")"),
                filesOf(set, QStringLiteral("\n"))),
        QMessageBox::NoButton, this);
    QPushButton *yes = confirm.addButton(QStringLiteral("&Restaurer"), QMessageBox::AcceptRole);
    QPushButton *no = confirm.addButton(QStringLiteral("&Annuler"), QMessageBox::RejectRole);
    confirm.setDefaultButton(no);
    confirm.setEscapeButton(no);
    confirm.exec();
    if (confirm.clickedButton() != yes || m_running)
        return;

    // Runs like a job, but cannot be stopped half-way: every file goes back, or none when the
    // restore is refused.
    runOnWorker(false, [this, set] {
        Monitor &monitor = m_engine.monitor();
        monitor.begin("Restauration");
        monitor.setPlace(set.name);
        CommandResult result;
        std::string done;
        try {
            done = restoreBackup(m_engine, set);
        } catch (const std::bad_alloc &) {
            result = {CommandResult::Status::Failed, "Mémoire insuffisante"};
        } catch (const std::exception &error) {
            result = {CommandResult::Status::Failed, error.what()};
        }
        monitor.end();
        if (result.status == CommandResult::Status::Completed)
            showMessage(done);
        return result;
    });
}

void First::openBackupFolder()
{
    std::filesystem::path folder = backupRoots(m_engine, m_job.folders()).front();
    QString path = QString::fromStdString(folder.string());
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        showMessage("Aucune sauvegarde n'a encore été prise : le dossier " + folder.string()
            + " n'existe pas.");
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        showMessage("Impossible d'ouvrir le dossier " + folder.string());
}

void First::showLastReport()
{
    const data::RunReport &report = m_engine.report();
    QString text = report.commands.empty()
        ? QStringLiteral("Aucun rapport")
        : QString::fromStdString(report.commands.back().toText(
            commandTitle(report.commands.back().command).toStdString()));
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("reportDialog"));
    dialog.setWindowTitle(QStringLiteral("Dernier rapport"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *view = new QPlainTextEdit(text, &dialog);
    view->setObjectName(QStringLiteral("reportText"));
    view->setReadOnly(true);
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("&Fermer"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(640, 420);
    dialog.exec();
}

void First::showProgress()
{
    Monitor::Snapshot now = m_engine.monitor().snapshot();
    if (now.command.empty())
        return;
    QString text = QString::fromStdString(now.command);
    if (!now.place.empty())
        text += QStringLiteral(" - ") + QString::fromStdString(now.place);
    if (now.done > 0 || now.total >= 0) {
        text += QStringLiteral(" : %1").arg(now.done);
        if (now.total >= 0)
            text += QStringLiteral(" / %1").arg(now.total);
    }
    if (m_engine.monitor().cancelRequested())
        text += QStringLiteral(" (arrêt demandé)");
    m_progress->setText(text);
}

void First::cancel()
{
    if (m_running && m_cancellable)
        m_engine.monitor().requestCancel();
}

void First::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // Stop the job at its next record boundary; the window closes once it has stopped.
        m_closeWhenDone = true;
        cancel();
        event->ignore();
        return;
    }
    event->accept();
}

bool First::eventFilter(QObject *watched, QEvent *event)
{
    if (m_running) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                cancel();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void First::setBusy(bool busy)
{
    onWindowThread([this, busy] {
        if (busy)
            setCursor(Qt::WaitCursor);
        else
            unsetCursor();
    });
}

void First::showMessage(const std::string &text)
{
    onWindowThread([this, &text] {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
            QString::fromStdString(text), QMessageBox::Ok, this);
        box.exec();
    });
}

} // namespace purgeval
