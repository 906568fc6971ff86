#include "app/First.h"

#include "app/Backups.h"
#include "workstation/TextPath.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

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

// The space kept between a caption and its button's bevel, in device-independent pixels.
constexpr int kCaptionInset = 2;

// The caption's words in lines no wider than width, or no lines when a word alone is wider.
QStringList wrapWords(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    QStringList lines;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > width)
            return {};
        if (!lines.isEmpty()
            && metrics.horizontalAdvance(lines.back() + QLatin1Char(' ') + word) <= width)
            lines.back() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    return lines;
}

// Draws the lines of layout in widget, centred vertically in its area.
void drawCaption(QPainter &painter, QWidget &widget, const CaptionLayout &layout,
    Qt::Alignment align, QPalette::ColorRole role)
{
    painter.setFont(layout.font);
    QFontMetricsF metrics(layout.font, &widget);
    qreal height = layout.lines.size() * metrics.lineSpacing() - metrics.leading();
    qreal top = layout.area.top() + (layout.area.height() - height) / 2;
    for (int i = 0; i < layout.lines.size(); ++i) {
        QRectF line(layout.area.left(), top + i * metrics.lineSpacing(), layout.area.width(),
            metrics.height());
        widget.style()->drawItemText(&painter, line.toAlignedRect(), int(align | Qt::AlignVCenter),
            widget.palette(), widget.isEnabled(), layout.lines[i], role);
    }
}

// A button whose caption wraps and shrinks to fit, and which Return and Enter press.
class CaptionButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    QRect captionArea() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, this)
            .adjusted(kCaptionInset, 0, -kCaptionInset, 0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear(); // the bevel and the focus frame; the caption is drawn below
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        CaptionLayout layout = fitCaption(text(), font(), captionArea(), this);
        drawCaption(painter, *this, layout, Qt::AlignHCenter, QPalette::ButtonText);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && !event->isAutoRepeat()) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// A label whose text wraps and shrinks to fit, like the buttons' captions.
class CaptionLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QRect captionArea() const { return contentsRect(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        CaptionLayout layout = fitCaption(text(), font(), captionArea(), this);
        drawCaption(painter, *this, layout, Qt::AlignLeft, QPalette::WindowText);
    }
};

// One of the twelve lines: its whole rectangle filled, so that a line one device-independent
// pixel thick covers at least one device pixel at any scale.
class Line : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::WindowText));
    }
};

// A stored report: its name, as a backup set's ("2026-12-16_14-03-22_cmdPurgeval"), and its
// commands read back from its JSON.
std::vector<data::CommandReport> readReport(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    QJsonObject root =
        QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size()))).object();
    std::vector<data::CommandReport> commands;
    for (const QJsonValue &value : root.value(QStringLiteral("commands")).toArray()) {
        QJsonObject object = value.toObject();
        data::CommandReport &command = commands.emplace_back();
        command.command = object.value(QStringLiteral("command")).toString().toStdString();
        command.completed = object.value(QStringLiteral("completed")).toBool();
        for (const QJsonValue &t : object.value(QStringLiteral("tables")).toArray()) {
            QJsonObject table = t.toObject();
            QJsonObject fields = table.value(QStringLiteral("fields")).toObject();
            std::vector<std::string> names;
            for (const QString &name : fields.keys())
                names.push_back(name.toStdString());
            data::TableCounts &counts =
                command.table(table.value(QStringLiteral("file")).toString().toStdString(),
                    table.value(QStringLiteral("table")).toString().toStdString(), names);
            counts.read = table.value(QStringLiteral("read")).toInteger();
            counts.changed = table.value(QStringLiteral("changed")).toInteger();
            counts.appended = table.value(QStringLiteral("appended")).toInteger();
            counts.deleted = table.value(QStringLiteral("deleted")).toInteger();
            for (std::size_t f = 0; f < names.size(); ++f)
                counts.fieldChanges[f] = fields.value(QString::fromStdString(names[f])).toInteger();
        }
        for (const QJsonValue &s : object.value(QStringLiteral("sources")).toArray()) {
            QJsonObject source = s.toObject();
            data::SourceReport &report =
                command.source(source.value(QStringLiteral("path")).toString().toStdString());
            report.rowsRead = source.value(QStringLiteral("rows_read")).toInteger();
            for (const QJsonValue &r : source.value(QStringLiteral("rows_skipped")).toArray())
                report.rowSkipped(r.toObject().value(QStringLiteral("row")).toInteger(),
                    r.toObject().value(QStringLiteral("why")).toString().toStdString());
        }
        if (object.value(QStringLiteral("backup")).isString())
            command.backup = object.value(QStringLiteral("backup")).toString().toStdString();
    }
    return commands;
}

QString reportText(const std::filesystem::path &file)
{
    std::vector<data::CommandReport> commands = readReport(file);
    if (commands.empty())
        return QStringLiteral("Ce rapport est illisible : %1").arg(qText(file.string()));
    QString text;
    for (const data::CommandReport &command : commands)
        text += qText(command.toText(commandTitle(command.command).toStdString()));
    return text;
}

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

CaptionLayout fitCaption(
    const QString &text, const QFont &font, const QRect &area, QPaintDevice *device)
{
    CaptionLayout layout {font, {}, area};
    const bool points = font.pointSizeF() > 0;
    const qreal start = points ? font.pointSizeF() : font.pixelSize();
    // The smallest size in the font's own unit (pixels at 96 dpi where it has no point size).
    const qreal smallest = points ? kMinimumPointSize : kMinimumPointSize * 96.0 / 72.0;
    for (qreal size = start;; size = std::max(smallest, size - 0.25)) {
        if (points)
            layout.font.setPointSizeF(size);
        else
            layout.font.setPixelSize(int(size));
        QFontMetricsF metrics =
            device ? QFontMetricsF(layout.font, device) : QFontMetricsF(layout.font);
        layout.lines = wrapWords(text, metrics, area.width());
        qreal height = layout.lines.size() * metrics.lineSpacing() - metrics.leading();
        if (!layout.lines.isEmpty() && height <= area.height())
            return layout;
        if (size <= smallest) {
            if (layout.lines.isEmpty()) // a word wider than the area: drawn on lines of its own
                layout.lines = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return layout;
        }
    }
}

CaptionLayout captionLayoutOf(QWidget *control)
{
    if (auto *button = dynamic_cast<CaptionButton *>(control))
        return fitCaption(button->text(), button->font(), button->captionArea(), button);
    if (auto *label = dynamic_cast<CaptionLabel *>(control))
        return fitCaption(label->text(), label->font(), label->captionArea(), label);
    return {};
}

QFont mainButtonFont()
{
    const QString family = QFontDatabase::hasFamily(QStringLiteral("Comic Sans MS"))
        ? QStringLiteral("Comic Sans MS")
        : QStringLiteral("Comic Neue");
    QFont font(family);
    font.setBold(true); // weight 700
    font.setPointSizeF(11.25);
    return font;
}

bool isReversedDate(const QString &text)
{
    if (text.size() != 8)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return QDate::fromString(text, QStringLiteral("yyyyMMdd")).isValid();
}

void installFrenchTranslation(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

First::First(
    data::Engine &engine, Folders folders, const std::vector<Command> &commands, QWidget *parent)
    : QMainWindow(parent), m_engine(engine), m_job(*this, engine, std::move(folders)),
      m_client(new QWidget(this)), m_commands(commands)
{
    setObjectName("First");
    describeRun(m_engine, "purgeval", &m_job.folders());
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
    report->addAction(QStringLiteral("&Rapports des commandes..."), this, &First::showReports)
        ->setObjectName(QStringLiteral("reportsAction"));

    int line = 1;
    for (const Box &box : kBoxes) {
        const QRect sides[] = {
            QRect(px(box.left), px(box.top), px(box.right) - px(box.left) + 1, 1),
            QRect(px(box.left), px(box.bottom), px(box.right) - px(box.left) + 1, 1),
            QRect(px(box.left), px(box.top), 1, px(box.bottom) - px(box.top) + 1),
            QRect(px(box.right), px(box.top), 1, px(box.bottom) - px(box.top) + 1),
        };
        for (const QRect &side : sides) {
            auto *frame = new Line(m_client);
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
            auto *button = new CaptionButton(m_client);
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
            widget = new CaptionLabel(QString::fromUtf8(control.text), m_client);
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
    main->setFont(mainButtonFont());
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
        callAndWait(m_calls, std::forward<F>(f));
}

void First::start(const Command &command)
{
    if (m_running)
        return;
    if (!command.job) { // cmdFin
        close();
        return;
    }
    if (command.controlName == "Command2" && !dateAccepted())
        return;
    // The boxes' texts as they are when the button is pressed.
    m_nbPatientsText = m_nbPatients->text().toStdString();
    m_dateValidationText = m_dateValidation->text().toStdString();
    runOnWorker(true, [this, &command] { return runCommand(command, m_job); });
}

bool First::dateAccepted()
{
    const QString typed = m_dateValidation->text();
    if (isReversedDate(typed))
        return true;
    // The acts are selected by comparing their reversed dates with the text as typed, character
    // by character: a date typed day first ("31/12/2024") selects nearly every act.
    QString text = typed.isEmpty()
        ? QStringLiteral("Aucune date n'est tapée dans « Date Inversée de Fin de Validation » : "
                         "aucun acte ne sera validé.")
        : QStringLiteral("« %1 » n'est pas une date inversée (aaaammjj, par exemple 20241231 "
                         "pour le 31/12/2024). Les actes seront choisis en comparant leur date "
                         "à ce texte caractère par caractère : seront validés tous les actes dont "
                         "la date inversée vient avant « %1 » dans cet ordre, ce qui peut en "
                         "comprendre bien plus que prévu.")
              .arg(typed);
    QMessageBox question(QMessageBox::Question, QStringLiteral("Validation des Actes"),
        text + QStringLiteral("\n\nValider les actes quand même ?"), QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("dateQuestion"));
    QPushButton *go = question.addButton(QStringLiteral("&Continuer"), QMessageBox::AcceptRole);
    QPushButton *no = question.addButton(QStringLiteral("&Annuler"), QMessageBox::RejectRole);
    question.setDefaultButton(no);
    question.setEscapeButton(no);
    question.exec();
    return question.clickedButton() == go;
}

void First::setControlsEnabled(bool enabled)
{
    for (const Control &control : kControls)
        if (auto *widget = m_client->findChild<QWidget *>(QString::fromUtf8(control.name)))
            widget->setEnabled(enabled);
}

void First::showText(
    QMessageBox::Icon icon, const QString &title, const QString &text, const QStringList &paths)
{
    // Rich text, so that a path keeps to one line ("C:" is no place to break it).
    QString html = htmlEscaped(text);
    for (const QString &path : paths)
        if (!path.isEmpty())
            html.replace(htmlEscaped(path),
                QStringLiteral("<span style=\"white-space:nowrap\">%1</span>")
                    .arg(htmlEscaped(path)));
    QMessageBox box(icon, title, html, QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void First::runOnWorker(bool cancellable, std::function<CommandResult()> work)
{
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    m_cancellable = cancellable;
    m_focusBefore = QApplication::focusWidget();
    setControlsEnabled(false);
    menuBar()->setEnabled(false);
    m_cancel->setEnabled(cancellable);
    m_progressTimer->start();
    m_worker = std::thread([this, work = std::move(work)] {
        CommandResult result = work();
        post(m_calls, [this, result] { finished(result); });
    });
}

void First::finished(const CommandResult &result)
{
    m_worker.join();
    m_running = false;
    m_progressTimer->stop();
    m_cancel->setEnabled(false);
    menuBar()->setEnabled(true);
    setControlsEnabled(true);
    if (m_focusBefore)
        m_focusBefore->setFocus();
    m_progress->clear();
    switch (result.status) {
    case CommandResult::Status::Completed:
    case CommandResult::Status::Refused:
        break;
    case CommandResult::Status::Cancelled:
        showText(QMessageBox::Information, QApplication::applicationName(),
            QString::fromStdString(result.error));
        break;
    case CommandResult::Status::Quit:
        close();
        break;
    case CommandResult::Status::Failed:
        showError(result.error, result.file);
        break;
    }
    if (m_closeWhenDone)
        close();
}

void First::showError(const std::string &text, const std::string &file)
{
    showText(QMessageBox::Warning, QStringLiteral("Purgeval - erreur"),
        QString::fromStdString(text), {QString::fromStdString(file)});
}

void First::reportingErrors(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::bad_alloc &) {
        showError("Mémoire insuffisante");
    } catch (const Error &error) {
        showError(error.what(), error.file());
    } catch (const std::exception &error) {
        showError(error.what());
    }
}

void First::chooseBackupToRestore()
{
    if (m_running)
        return;
    std::vector<data::BackupInfo> sets;
    bool listed = false;
    reportingErrors([&] {
        sets = listBackups(m_engine, m_job.folders());
        listed = true;
    });
    if (!listed)
        return;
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

    // Runs like a job, but cannot be stopped half-way: every file goes back, or none.
    runOnWorker(false, [this, set] {
        Monitor &monitor = m_engine.monitor();
        monitor.begin("Restauration");
        monitor.setPlace(set.name);
        CommandResult result;
        std::string done;
        try {
            done = restoreBackup(m_engine, m_job.folders(), set);
        } catch (const Refusal &refusal) {
            result = {CommandResult::Status::Refused, refusal.what(), {}};
        } catch (const std::bad_alloc &) {
            result = {CommandResult::Status::Failed, "Mémoire insuffisante", {}};
        } catch (const std::exception &error) {
            result = {CommandResult::Status::Failed, error.what(), {}};
        }
        monitor.end();
        if (result.status == CommandResult::Status::Completed)
            showMessage(done);
        else if (result.status == CommandResult::Status::Refused)
            showMessage(result.error);
        return result;
    });
}

void First::openBackupFolder()
{
    reportingErrors([this] { openFolderOfBackups(); });
}

void First::openFolderOfBackups()
{
    std::filesystem::path folder = backupRoots(m_engine, m_job.folders()).front();
    QString path = QString::fromStdString(data::utf8FromPath(folder));
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        showText(QMessageBox::Information, QApplication::applicationName(),
            QStringLiteral("Aucune sauvegarde n'a encore été prise : le dossier %1 n'existe pas.")
                .arg(path),
            {path});
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        showText(QMessageBox::Information, QApplication::applicationName(),
            QStringLiteral("Le dossier des sauvegardes n'a pas pu être ouvert : aucun gestionnaire "
                           "de fichiers ne répond. Il se trouve ici :\n%1")
                .arg(path),
            {path});
}

void First::showReports()
{
    std::vector<StoredReport> reports;
    bool listed = false;
    reportingErrors([&] {
        reports = listReports(m_engine, m_job.folders());
        listed = true;
    });
    if (!listed)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("reportDialog"));
    dialog.setWindowTitle(QStringLiteral("Rapports des commandes"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *splitter = new QSplitter(Qt::Vertical, &dialog);
    auto *list = new QTreeWidget(splitter);
    list->setObjectName(QStringLiteral("reportList"));
    list->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Commande")});
    list->setRootIsDecorated(false);
    for (const StoredReport &report : reports) {
        data::BackupInfo named;
        named.name = report.name;
        new QTreeWidgetItem(list, {qText(named.when()), commandTitle(named.command())});
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto *view = new QPlainTextEdit(splitter);
    view->setObjectName(QStringLiteral("reportText"));
    view->setReadOnly(true);
    // The usual keys move through the text: arrows, Page Up and Down, Ctrl+Home, Ctrl+End.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setPlainText(reports.empty() ? QStringLiteral("Aucun rapport : aucune commande n'a "
                                                        "encore été lancée sur ce cabinet.")
                                       : QString());
    connect(list, &QTreeWidget::currentItemChanged, view, [&](QTreeWidgetItem *current) {
        if (current)
            view->setPlainText(
                reportText(reports[std::size_t(list->indexOfTopLevelItem(current))].file));
    });
    if (!reports.empty())
        list->setCurrentItem(list->topLevelItem(0));
    layout->addWidget(splitter);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("&Fermer"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(720, 520);
    view->setFocus();
    dialog.exec();
}

void First::showProgress()
{
    Monitor::Snapshot now = m_engine.monitor().snapshot();
    if (now.command.empty())
        return;
    // What the user clicked: the button's caption.
    QString text = QString::fromStdString(now.command);
    for (const Command &command : m_commands)
        if (command.controlName == now.command)
            text = qText(command.caption);
    if (!now.waitingFor.empty())
        text += QStringLiteral(" - En attente de %1 (ouvert par un autre programme)...")
                    .arg(QString::fromStdString(now.waitingFor));
    else if (!now.place.empty())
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

void First::changeEvent(QEvent *event)
{
    // The focus shows from the start, as it does once the keyboard has moved it (the toolkit
    // clears that mark when the window is activated).
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget *focus = focusWidget())
            focus->update();
    }
    QMainWindow::changeEvent(event);
}

void First::keyPressEvent(QKeyEvent *event)
{
    // While a job runs the controls are disabled and the keys come here.
    if (event->key() == Qt::Key_Escape && m_running) {
        cancel();
        return;
    }
    QMainWindow::keyPressEvent(event);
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
