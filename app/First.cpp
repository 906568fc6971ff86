/*
 * Builds the main window from the form's tables and runs the commands behind its buttons, one at a
 * time, on a worker thread. A click goes through start to runOnWorker; the worker posts its result
 * to finished, back on the window thread, which hands it to the step given with the work or else
 * to showOutcome. With the preview on, a first run works in an engine of its own and showPreview
 * offers the real one. m_working points to the engine now at work, whose monitor serves both
 * progress and cancelling. What the job asks of the window meanwhile goes through onWindowThread.
 */
#include "app/First.h"

#include "app/Backups.h"
#include "app/FormLayout.h"
#include "app/RunDescription.h"
#include "app/WindowTexts.h"
#include "app/WindowThread.h"
#include "workstation/TextPath.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace purgeval::app {

namespace {

using form::Kind;

// At 96 dpi whatever the screen: the results are Qt's device-independent pixels, which Qt scales
// itself.
int px(int twips)
{
    return form::pixels(twips, 96);
}

QRect rectOf(const form::Rect &rect)
{
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

QString qText(std::string_view text)
{
    // The size is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString commandTitle(const std::string &controlName)
{
    return qText(texts::commandTitle(controlName));
}

QString filesOf(const backup::BackupInfo &set, const QString &separator)
{
    return qText(texts::filesOf(set, separator.toStdString()));
}

// The sets, most recent first, with their date and time, command and files; the index of the
// one chosen, or -1. Above them, the folders of backups, each path in full with a button that
// copies it (where no file manager answers, the user can still go there) and one that opens it.
int chooseBackup(const std::vector<backup::BackupInfo> &sets,
    const std::vector<std::filesystem::path> &folders,
    const std::function<void(const std::filesystem::path &)> &openFolder, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("restoreDialog"));
    dialog.setWindowTitle(qText(texts::kRestoreTitle));
    auto *layout = new QVBoxLayout(&dialog);
    for (const std::filesystem::path &folder : folders) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(qText(texts::kBackupFolderLabel), &dialog));
        // A label, whole whatever its length (the dialog is at least as wide), and selectable.
        auto *path = new QLabel(qText(workstation::utf8FromPath(folder)), &dialog);
        path->setObjectName(QStringLiteral("backupFolderPath"));
        // Plain text, so that a folder name holding an ampersand or an angle bracket is not read
        // as markup, and the copy button gets the path exactly.
        path->setTextFormat(Qt::PlainText);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->addWidget(path, 1);
        auto *copy = new QPushButton(qText(texts::kCopyPath), &dialog);
        copy->setObjectName(QStringLiteral("copyBackupFolderPath"));
        // A push button in a dialog is auto-default, so Enter could press this one; turned off, it
        // leaves Enter to the dialog's own buttons.
        copy->setAutoDefault(false);
        QObject::connect(copy, &QPushButton::clicked, path,
            [path] { QGuiApplication::clipboard()->setText(path->text()); });
        row->addWidget(copy);
        auto *open = new QPushButton(qText(texts::kOpenFolder), &dialog);
        open->setObjectName(QStringLiteral("openBackupFolder"));
        open->setAutoDefault(false);
        // The folder is copied into the handler; openFolder can be held by reference, since the
        // dialog is gone before this function returns.
        QObject::connect(
            open, &QPushButton::clicked, &dialog, [&openFolder, folder] { openFolder(folder); });
        row->addWidget(open);
        layout->addLayout(row);
    }
    layout->addWidget(
        new QLabel(qText(sets.empty() ? texts::kNoBackup : texts::kBackupsIntro), &dialog));
    auto *list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("backupList"));
    list->setHeaderLabels(
        {qText(texts::kDateColumn), qText(texts::kCommandColumn), qText(texts::kFilesColumn)});
    list->setRootIsDecorated(false);
    // Rows are added in the order of sets and the list is never sorted, so a row's index is also
    // its set's index: the value returned at the end depends on it.
    for (const backup::BackupInfo &set : sets) {
        // One file a line: the column is as wide as the longest path, not as all of them.
        const QString files = filesOf(set, QStringLiteral("\n"));
        auto *item =
            new QTreeWidgetItem(list, {qText(set.when()), commandTitle(set.command()), files});
        item->setToolTip(0, qText(set.name));
        item->setToolTip(2, files);
    }
    // Every column as wide as its widest text, the last one too (stretched, it would be cut to
    // the view's width): a list wider than the view, on a small screen, scrolls sideways.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *restore =
        buttons->addButton(qText(texts::kRestoreChoose), QDialogButtonBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restoreButton"));
    buttons->addButton(qText(texts::kClose), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // Connected before the first row is made current below, so that this selection already enables
    // the button.
    QObject::connect(list, &QTreeWidget::currentItemChanged, restore,
        [restore](QTreeWidgetItem *current) { restore->setEnabled(current != nullptr); });
    // With no set to choose, no row ever becomes current and the button stays disabled.
    restore->setEnabled(false);
    if (!sets.empty())
        list->setCurrentItem(list->topLevelItem(0));
    // Wide enough for every path, within the screen.
    int wanted = 2 * list->frameWidth()
        + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list)
        + layout->contentsMargins().left() + layout->contentsMargins().right();
    // Each column needs the wider of its header and its contents. The cast is there because
    // QTreeView makes sizeHintForColumn protected, while its base class leaves it public.
    for (int column = 0; column < list->columnCount(); ++column)
        wanted += std::max(list->header()->sectionSizeHint(column),
            static_cast<QAbstractItemView *>(list)->sizeHintForColumn(column));
    // Nine tenths of the screen: 1728 on one 1920 wide. Without a parent to tell the screen, 1200.
    int widest =
        parent && parent->screen() ? parent->screen()->availableGeometry().width() * 9 / 10 : 1200;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow: a screen 760 wide gives 684, raised to 720.
    dialog.resize(std::clamp(wanted, 720, std::max(720, widest)), 360);
    // A double click accepts the dialog too, without going through the restore button, so the
    // current row is checked here as well.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return -1;
    return list->indexOfTopLevelItem(list->currentItem());
}

// The space kept between a caption and its button's bevel, in device-independent pixels.
constexpr int kCaptionInset = 2;

// The caption's words in lines no wider than width, or no lines when a word alone is wider.
QStringList wrapWords(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    // Greedy: a word joins the last line if it still fits there with a space before it. With a
    // width of 80, a space of 5 and words of 40, 30 and 50, the first two make a line of 75 and
    // the third starts another.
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
    // The leading separates lines, so the last one's is taken off. Two lines spaced 14 apart with
    // a leading of 2 are 26 high; in an area 40 high they start 7 from its top.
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

    // Both paintEvent and captionLayoutOf measure with this area, so the layout reported is the
    // one drawn. It comes from the style, whose bevel width varies.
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
        // A QPushButton answers Space by itself, but Return and Enter only as a dialog's button.
        // Auto-repeat is left out, so that a key held down presses once.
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

    // The counterpart of the button's area, again shared by drawing and captionLayoutOf.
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
        // The colour of the active group, so that the lines look the same when the window is
        // inactive.
        painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::WindowText));
    }
};

QString htmlEscaped(const QString &text)
{
    // Escaping comes first: done after, it would turn the line breaks just inserted into visible
    // text.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

CaptionLayout fitCaption(
    const QString &text, const QFont &font, const QRect &area, QPaintDevice *device)
{
    CaptionLayout layout {font, {}, area};
    const bool points = font.pointSizeF() > 0;
    // A font set in pixels reports a point size of -1; the search then works in pixels throughout.
    const qreal start = points ? font.pointSizeF() : font.pixelSize();
    // The smallest size in the font's own unit (pixels at 96 dpi where it has no point size).
    const qreal smallest = points ? kMinimumPointSize : kMinimumPointSize * 96.0 / 72.0;
    // Goes down by quarters and stops exactly on the smallest size: from 9 with a smallest of 8.6
    // it tries 9, 8.75 and 8.6. In pixels the size is cut to a whole number, so several steps may
    // try the same font.
    for (qreal size = start;; size = std::max(smallest, size - 0.25)) {
        if (points)
            layout.font.setPointSizeF(size);
        else
            layout.font.setPixelSize(int(size));
        // With a device, the text is measured at that device's resolution, as it will be painted.
        QFontMetricsF metrics =
            device ? QFontMetricsF(layout.font, device) : QFontMetricsF(layout.font);
        layout.lines = wrapWords(text, metrics, area.width());
        qreal height = layout.lines.size() * metrics.lineSpacing() - metrics.leading();
        // No lines means that a word is too wide, or that the text is empty; in both cases the
        // search runs on to the smallest size.
        if (!layout.lines.isEmpty() && height <= area.height())
            return layout;
        // The last resort, which also ends the loop when the font starts at or under the smallest
        // size. What is returned may then be larger than the area; an empty text gives no lines.
        if (size <= smallest) {
            if (layout.lines.isEmpty()) // a word wider than the area: drawn on lines of its own
                layout.lines = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return layout;
        }
    }
}

CaptionLayout captionLayoutOf(QWidget *control)
{
    // The classes are private to this file, so callers ask through the widget. A null pointer or
    // any other widget fails both casts and gives an empty layout.
    if (auto *button = dynamic_cast<CaptionButton *>(control))
        return fitCaption(button->text(), button->font(), button->captionArea(), button);
    if (auto *label = dynamic_cast<CaptionLabel *>(control))
        return fitCaption(label->text(), label->font(), label->captionArea(), label);
    return {};
}

QFont mainButtonFont()
{
    // Asked beforehand, because QFont accepts an unknown family without a word and substitutes one
    // of its own choice.
    const QString family = QFontDatabase::hasFamily(qText(form::kMainFont))
        ? qText(form::kMainFont)
        : qText(form::kMainFontStandIn);
    QFont font(family);
    font.setWeight(QFont::Weight(form::kMainFontWeight));
    font.setPointSizeF(form::kMainFontPoints);
    return font;
}

void installFrenchTranslation(QApplication &app)
{
    // This concerns the toolkit's own texts. Installing a translator does not hand it over: the
    // application owns it as its parent, and one that loads nothing is deleted at once.
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

// The buttons' handlers keep references to elements of commands, and the window a reference to the
// engine's monitor through m_working: the caller must keep both alive, and the vector unchanged,
// as long as the window.
First::First(engine::Engine &engine, job::Folders folders,
    const std::vector<job::Command> &commands, QWidget *parent)
    : QMainWindow(parent), m_engine(engine), m_working(&engine),
      m_job(*this, engine, std::move(folders)), m_client(new QWidget(this)), m_commands(commands)
{
    setObjectName("First");
    describeRun(m_engine, "purgeval", &m_job.folders());
    setWindowTitle(qText(texts::kWindowTitle));
    m_client->setObjectName("client");
    m_client->setFixedSize(px(form::kClientWidth), px(form::kClientHeight));
    setCentralWidget(m_client);

    m_progress = new QLabel(this);
    m_cancel = new QPushButton(qText(texts::kCancel), this);
    m_cancel->setObjectName("cancel");
    m_cancel->setEnabled(false);
    // A click on it must not move the focus: finished gives that back to the control that had it
    // when the work began.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    connect(m_cancel, &QPushButton::clicked, this, &First::cancel);
    statusBar()->addWidget(m_progress, 1);
    statusBar()->addPermanentWidget(m_cancel);
    statusBar()->setSizeGripEnabled(false);
    // The status bar's text and button keep the style's window margins from the window's edges
    // (its permanent widget otherwise sits against the right and bottom edges).
    const int margin = style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this);
    statusBar()->setContentsMargins(
        margin, 0, margin, style()->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this));
    // The window polls the monitor ten times a second while work runs, so the worker never has to
    // touch the label. runOnWorker starts the timer and finished stops it.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &First::showProgress);

    // The menu bar, above the client area; reached from the keyboard by its mnemonics.
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    QMenu *backups = menuBar()->addMenu(qText(texts::kBackupsMenu));
    backups->setObjectName(QStringLiteral("backupsMenu"));
    backups->addAction(qText(texts::kRestoreAction), this, &First::chooseBackupToRestore)
        ->setObjectName(QStringLiteral("restoreAction"));
    backups->addAction(qText(texts::kOpenBackupsAction), this, &First::openBackupFolder)
        ->setObjectName(QStringLiteral("openBackupsAction"));
    QMenu *report = menuBar()->addMenu(qText(texts::kReportMenu));
    report->setObjectName(QStringLiteral("reportMenu"));
    report->addAction(qText(texts::kReportsAction), this, &First::showReports)
        ->setObjectName(QStringLiteral("reportsAction"));
    QMenu *tools = menuBar()->addMenu(qText(texts::kToolsMenu));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    tools->addAction(qText(texts::kCheckFilesAction), this, &First::checkFiles)
        ->setObjectName(QStringLiteral("checkFilesAction"));
    QMenu *options = menuBar()->addMenu(qText(texts::kOptionsMenu));
    options->setObjectName(QStringLiteral("optionsMenu"));
    m_previewAction = options->addAction(qText(texts::kPreviewAction));
    m_previewAction->setObjectName(QStringLiteral("previewAction"));
    m_previewAction->setCheckable(true);

    // While the option is on, a strip under the menu bar says so; hidden, it takes no room.
    auto *previewBar = new QToolBar(this);
    previewBar->setObjectName(QStringLiteral("previewBar"));
    previewBar->setMovable(false);
    previewBar->setFloatable(false);
    // The toolkit offers this action in the window's context menu, where it could hide the strip
    // while the option stays on; the two context menu policies below close the same way.
    previewBar->toggleViewAction()->setVisible(false);
    previewBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_previewBanner = new QLabel(qText(texts::kPreviewOn), previewBar);
    m_previewBanner->setObjectName(QStringLiteral("previewBanner"));
    m_previewBanner->setStyleSheet(QStringLiteral(
        "QLabel { background: #ffd54f; color: black; font-weight: bold; padding: 3px 6px; }"));
    m_previewBanner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    previewBar->addWidget(m_previewBanner);
    addToolBar(Qt::TopToolBarArea, previewBar);
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The one place where the option takes effect: strip and saved setting follow the action,
    // whether it is changed from the menu or by setPreviewBeforeWriting.
    connect(m_previewAction, &QAction::toggled, this, [this, previewBar](bool on) {
        previewBar->setVisible(on);
        QSettings(QStringLiteral("Purgeval"), QStringLiteral("purgeval"))
            .setValue(QStringLiteral("window/previewBeforeWriting"), on);
    });
    const bool previewOn = QSettings(QStringLiteral("Purgeval"), QStringLiteral("purgeval"))
                               .value(QStringLiteral("window/previewBeforeWriting"), false)
                               .toBool();
    m_previewAction->setChecked(previewOn);
    // Needed for the off case: setChecked(false) on an action already unchecked emits no signal,
    // and the strip would stay visible.
    previewBar->setVisible(previewOn);

    // Counts across all the boxes, so that each line has a name of its own: Line1, Line2 and so
    // on.
    int line = 1;
    for (const form::Box &box : form::kBoxes) {
        for (const form::Rect &rect : form::linesOf(box, 96)) {
            const QRect side = rectOf(rect);
            auto *frame = new Line(m_client);
            frame->setObjectName(QStringLiteral("Line%1").arg(line++));
            // A side one pixel high is a horizontal one; any other is taken as vertical.
            frame->setFrameShape(side.height() == 1 ? QFrame::HLine : QFrame::VLine);
            frame->setFrameShadow(QFrame::Plain);
            frame->setLineWidth(1);
            frame->setGeometry(side);
        }
    }

    QWidget *previous = nullptr;
    for (const form::Control &control : form::kControls) {
        QWidget *widget = nullptr;
        QRect geometry = rectOf(form::rectOf(control, 96));
        switch (control.kind) {
        case Kind::Button: {
            // The form gives place and name, the command its caption and job. A button whose name
            // matches no command stays without text and does nothing.
            auto found = std::find_if(commands.begin(), commands.end(),
                [&](const job::Command &c) { return c.controlName == control.name; });
            auto *button = new CaptionButton(m_client);
            if (found != commands.end()) {
                const job::Command &command = *found;
                button->setText(
                    QString::fromUtf8(command.caption.data(), qsizetype(command.caption.size())));
                // Holds a reference to the caller's element, not to the loop's local, so it
                // remains usable after the constructor.
                connect(button, &QPushButton::clicked, this, [this, &command] { start(command); });
            }
            widget = button;
            break;
        }
        case Kind::TextBox: {
            // Every text box not named NbPatients is taken for the validation date, so another box
            // in the form's table would need a member and a case here.
            auto *box = new QLineEdit(m_client);
            (control.name == "NbPatients" ? m_nbPatients : m_dateValidation) = box;
            widget = box;
            break;
        }
        case Kind::Label:
            widget = new CaptionLabel(qText(control.text), m_client);
            break;
        }
        // The form's name is the key by which setControlsEnabled and the main button's lookup
        // below find the widget again.
        widget->setObjectName(qText(control.name));
        widget->setGeometry(geometry);
        // Lets eventFilter hold back keys and clicks on this control while work runs.
        widget->installEventFilter(this);
        // The Tab key follows the order of the form's table, labels left out.
        if (control.kind != Kind::Label) {
            if (previous)
                setTabOrder(previous, widget);
            previous = widget;
        }
    }

    // The window takes the size its contents ask for and cannot be resized by hand; it follows
    // when the preview strip appears or goes.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The main button must be among the form's controls, since the result is used without a test.
    auto *main = findChild<QPushButton *>(qText(form::kMainButton));
    main->setFont(mainButtonFont());
    main->setFocus();
}

First::~First()
{
    // Destroying a std::thread that is still joinable ends the program, so the work is asked to
    // stop and waited for. The request goes to the engine in use, which may be the preview's.
    if (m_worker.joinable()) {
        m_working->monitor().requestCancel();
        m_worker.join();
    }
}

bool First::previewBeforeWriting() const
{
    return m_previewAction->isChecked();
}

void First::setPreviewBeforeWriting(bool on)
{
    // Through the action rather than the strip, so that the display and the saved setting change
    // with it.
    m_previewAction->setChecked(on);
}

template <typename F> void First::onWindowThread(F &&f)
{
    // On the window thread the call is made directly: waiting there for the window thread would
    // never end. From the worker, callAndWait holds the caller until f has run, which lets f
    // capture by reference.
    if (QThread::currentThread() == thread())
        f();
    else
        callAndWait(m_calls, std::forward<F>(f));
}

void First::start(const job::Command &command)
{
    if (m_running)
        return;
    // A command without a job is the one that ends the program; close goes through closeEvent like
    // the window's own button.
    if (!command.job) { // cmdFin
        close();
        return;
    }
    // Asked before any thread starts: a refusal leaves nothing to undo, and a preview puts the
    // question once for both runs.
    if (command.controlName == "Command2" && !dateAccepted())
        return;
    // The boxes' texts as they are when the button is pressed.
    m_nbPatientsText = m_nbPatients->text().toStdString();
    m_dateValidationText = m_dateValidation->text().toStdString();
    if (!previewBeforeWriting()) {
        runOnWorker(true, [this, &command] { return job::runCommand(command, m_job); });
        return;
    }
    // The preview on copies, in an engine of its own; the real run, once applied, reuses the
    // boxes' texts taken above and the date question's answer.
    m_previewEngine = std::make_unique<engine::Engine>(m_engine.prefix());
    // Set before runOnWorker starts the timer, so that progress and cancelling address the
    // preview's monitor from the first tick.
    m_working = m_previewEngine.get();
    runOnWorker(
        true,
        [this, &command] {
            // Written on the worker and read by showPreview only after finished has joined it, so
            // no lock is needed. The report stays for the comparison after the real run.
            m_preview = runPreview(command, *m_previewEngine, m_job.folders(), *this);
            return m_preview.result;
        },
        [this, &command](const job::CommandResult &) { showPreview(command); });
}

// Called by finished, which has already pointed m_working back at the main engine: the preview's
// engine can be destroyed here without leaving that pointer behind.
void First::showPreview(const job::Command &command)
{
    // The copies go: the preview's report is all that is kept of it.
    m_previewEngine.reset();
    // The user asked to close during the preview: no dialog, finished closes the window next.
    if (m_closeWhenDone)
        return;
    // A preview that did not run has no report to show, only its error.
    if (!m_preview.ran) {
        showError(m_preview.result.error, m_preview.result.file);
        return;
    }
    if (m_preview.result.status == job::CommandResult::Status::Cancelled) {
        showText(QMessageBox::Information, QApplication::applicationName(),
            qText(texts::previewStopped(command.caption)));
        return;
    }
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("previewDialog"));
    dialog.setWindowTitle(
        qText(texts::kPreviewTitle) + QStringLiteral(" - ") + qText(command.caption));
    auto *layout = new QVBoxLayout(&dialog);
    auto *banner = new QLabel(qText(texts::kPreviewBanner), &dialog);
    banner->setObjectName(QStringLiteral("previewDialogBanner"));
    banner->setStyleSheet(m_previewBanner->styleSheet());
    layout->addWidget(banner);
    auto *view = new QPlainTextEdit(&dialog);
    view->setObjectName(QStringLiteral("previewText"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setPlainText(qText(previewText(m_preview, command.caption)));
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(&dialog);
    // Without something to apply, the dialog has a single button that closes it.
    const bool applicable = canApply(m_preview);
    if (applicable)
        buttons->addButton(qText(texts::kApply), QDialogButtonBox::AcceptRole)
            ->setObjectName(QStringLiteral("applyButton"));
    QPushButton *no = buttons->addButton(
        qText(applicable ? texts::kPreviewCancel : texts::kClose), QDialogButtonBox::RejectRole);
    no->setObjectName(QStringLiteral("previewCancelButton"));
    // Nothing is written unless asked: Enter and Escape both leave the files as they are.
    no->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(680, 480);
    no->setFocus();
    // The dialog runs an event loop of its own, so m_running is looked at again before new work
    // starts.
    if (dialog.exec() != QDialog::Accepted || !applicable || m_running)
        return;
    // The real run, on the main engine, with the texts start put aside. Its own following step
    // shows the outcome, then checks it against the preview.
    runOnWorker(
        true, [this, &command] { return job::runCommand(command, m_job); },
        [this](const job::CommandResult &result) {
            showOutcome(result);
            // A run that was cancelled or quit did not go to its end and would differ from the
            // preview for that reason alone; with no command in the report there is nothing to
            // compare.
            if (m_closeWhenDone || result.status == job::CommandResult::Status::Cancelled
                || result.status == job::CommandResult::Status::Quit
                || m_engine.report().commands.empty())
                return;
            // The last command of the engine's report is the run that has just ended.
            const std::vector<std::string> differences =
                previewDifferences(m_preview.report, m_engine.report().commands.back());
            // Agreement gets a line in the status bar; a difference gets a box that must be
            // answered.
            if (differences.empty())
                statusBar()->showMessage(qText(comparisonText(differences)));
            else
                showText(QMessageBox::Warning, qText(texts::kComparisonTitle),
                    qText(comparisonText(differences)));
        });
}

bool First::dateAccepted()
{
    // findCommand gives null for a name outside the table, so Command2 has to remain in it.
    const std::optional<std::string> asked =
        questionBefore(*findCommand("Command2"), m_dateValidation->text().toStdString());
    if (!asked)
        return true;
    QMessageBox question(QMessageBox::Question, qText(texts::kDateQuestionTitle),
        QString::fromStdString(*asked), QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("dateQuestion"));
    QPushButton *go = question.addButton(qText(texts::kDateGo), QMessageBox::AcceptRole);
    QPushButton *no = question.addButton(qText(texts::kAnswerCancel), QMessageBox::RejectRole);
    // Enter and Escape both mean no: only a click or a deliberate move to the other button goes
    // on.
    question.setDefaultButton(no);
    question.setEscapeButton(no);
    question.exec();
    // Compared with the button itself, so that closing the box in any way counts as a refusal.
    return question.clickedButton() == go;
}

void First::setControlsEnabled(bool enabled)
{
    // Goes through the form's names, not all the children: the frame lines keep their look, and a
    // name without a widget is passed over.
    for (const form::Control &control : form::kControls)
        if (auto *widget = m_client->findChild<QWidget *>(qText(control.name)))
            widget->setEnabled(enabled);
}

void First::showText(
    QMessageBox::Icon icon, const QString &title, const QString &text, const QStringList &paths)
{
    // Rich text, so that a path keeps to one line ("C:" is no place to break it).
    QString html = htmlEscaped(text);
    // The path is escaped before it is looked for, because the text already is: a path with an
    // ampersand would otherwise not be found. An empty path is skipped, as it would match between
    // all the characters.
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

void First::runOnWorker(bool cancellable, std::function<job::CommandResult()> work,
    std::function<void(const job::CommandResult &)> after)
{
    // Stored before the thread exists, so that it is in place however soon the work ends.
    m_after = std::move(after);
    // Assigning to a std::thread that is still joinable ends the program; finished normally has
    // joined it already.
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    m_cancellable = cancellable;
    // Disabling the control that has the focus takes it away, so it is noted first and given back
    // by finished.
    m_focusBefore = QApplication::focusWidget();
    setControlsEnabled(false);
    menuBar()->setEnabled(false);
    m_cancel->setEnabled(cancellable);
    // A temporary message hides the progress label for as long as it shows, so an older one has to
    // go.
    statusBar()->clearMessage();
    m_progressTimer->start();
    // Only work runs on the other thread, and it must let no exception out, which would end the
    // program. Everything else waits for finished, posted to the window thread because it joins
    // this one and touches widgets.
    m_worker = std::thread([this, work = std::move(work)] {
        job::CommandResult result = work();
        post(m_calls, [this, result] { finished(result); });
    });
}

void First::finished(const job::CommandResult &result)
{
    // Short, since posting this call was the worker's last act. After it, what the worker wrote
    // can be read here.
    m_worker.join();
    // Cleared before the following step is called: that step may start new work, which sets it
    // again.
    m_running = false;
    m_progressTimer->stop();
    m_cancel->setEnabled(false);
    menuBar()->setEnabled(true);
    // Comes before the focus is given back, because a disabled widget cannot take it.
    setControlsEnabled(true);
    if (m_focusBefore)
        m_focusBefore->setFocus();
    m_progress->clear();
    // Done before the following step, which may destroy the engine pointed to so far.
    m_working = &m_engine;
    // Taken before it runs: it may start the next work.
    std::function<void(const job::CommandResult &)> after = std::move(m_after);
    m_after = nullptr;
    if (after)
        after(result);
    else
        showOutcome(result);
    // Carries out the close that closeEvent put off. Should new work have started meanwhile,
    // closeEvent puts it off again.
    if (m_closeWhenDone)
        close();
}

void First::showOutcome(const job::CommandResult &result)
{
    switch (result.status) {
    case job::CommandResult::Status::Completed:
    // These two end without a box from here; a restoration, for one, has already shown its message
    // from the worker.
    case job::CommandResult::Status::Refused:
        break;
    case job::CommandResult::Status::Cancelled:
        showText(QMessageBox::Information, QApplication::applicationName(),
            QString::fromStdString(result.error));
        break;
    // The job asked for the program to end; m_running is already false, so closeEvent accepts.
    case job::CommandResult::Status::Quit:
        close();
        break;
    case job::CommandResult::Status::Failed:
        showError(result.error, result.file);
        break;
    }
}

void First::showError(const std::string &text, const std::string &file)
{
    showText(QMessageBox::Warning, qText(texts::kErrorTitle), QString::fromStdString(text),
        {QString::fromStdString(file)});
}

void First::reportingErrors(const std::function<void()> &action)
{
    // The general handler is last, since it would also catch the two before it or lose the file
    // that a workstation::Error names. The exception stops here, so a caller that must know
    // whether the action succeeded sets a flag as its last step.
    try {
        action();
    } catch (const std::bad_alloc &) {
        showError(std::string(texts::kOutOfMemory));
    } catch (const workstation::Error &error) {
        showError(error.what(), error.file());
    } catch (const std::exception &error) {
        showError(error.what());
    }
}

void First::chooseBackupToRestore()
{
    if (m_running)
        return;
    std::vector<backup::BackupInfo> sets;
    // Tells a failure from an empty list: after a failure the error has been shown and nothing
    // more opens, while an empty list still opens the dialog, which says there is no backup.
    bool listed = false;
    reportingErrors([&] {
        sets = listBackups(m_engine, m_job.folders());
        listed = true;
    });
    if (!listed)
        return;
    std::vector<std::filesystem::path> folders;
    // Failing here is reported but not final: the sets can still be chosen, without the folders
    // above them.
    reportingErrors([&] { folders = job::backupRoots(m_engine, m_job.folders()); });
    // Opening a folder is wrapped again, because this handler is called from a button's signal and
    // Qt does not support exceptions passing through it.
    int chosen = chooseBackup(
        sets, folders,
        [this](
            const std::filesystem::path &folder) { reportingErrors([&] { openFolder(folder); }); },
        this);
    if (chosen < 0)
        return;
    restoreWithConfirmation(sets[std::size_t(chosen)]);
}

void First::restoreWithConfirmation(const backup::BackupInfo &set)
{
    // As for the date, the default and Escape both leave the files alone, and m_running is tested
    // once more after the box. The worker gets its own copy of the set, since the caller's list is
    // gone by the time it runs.
    QMessageBox confirm(QMessageBox::Question, qText(texts::kRestoreTitle),
        qText(texts::restoreQuestion(set)), QMessageBox::NoButton, this);
    QPushButton *yes = confirm.addButton(qText(texts::kRestoreYes), QMessageBox::AcceptRole);
    QPushButton *no = confirm.addButton(qText(texts::kAnswerCancel), QMessageBox::RejectRole);
    confirm.setDefaultButton(no);
    confirm.setEscapeButton(no);
    confirm.exec();
    if (confirm.clickedButton() != yes || m_running)
        return;

    // Runs like a job, but cannot be stopped half-way: every file goes back, or none.
    runOnWorker(false, [this, set] {
        std::string message;
        job::CommandResult result = restoreAsCommand(m_engine, m_job.folders(), set, message);
        // Shown from the worker, before it ends: showMessage waits for the answer, so the controls
        // come back only afterwards. The other results are left to showOutcome.
        if (result.status == job::CommandResult::Status::Completed
            || result.status == job::CommandResult::Status::Refused)
            showMessage(message);
        return result;
    });
}

void First::openBackupFolder()
{
    reportingErrors([this] { openFolderOfBackups(); });
}

void First::openFolderOfBackups()
{
    // Takes the first of the roots, so the list must hold at least one.
    openFolder(job::backupRoots(m_engine, m_job.folders()).front());
}

void First::openFolder(const std::filesystem::path &folder)
{
    QString path = QString::fromStdString(workstation::utf8FromPath(folder));
    // With an error code is_directory does not throw: a folder that is missing or cannot be read
    // gives false and leads to the message.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        showText(QMessageBox::Information, QApplication::applicationName(),
            qText(texts::noBackupFolder(path.toStdString())), {path});
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        showText(QMessageBox::Information, QApplication::applicationName(),
            qText(texts::backupFolderNotOpened(path.toStdString())), {path});
    } else {
        // Asked of the desktop, which may still open nothing: the path shows all the same.
        statusBar()->showMessage(QStringLiteral("Dossier des sauvegardes : %1").arg(path));
    }
}

void First::showReports()
{
    std::vector<job::StoredReport> reports;
    // As for the backups, set only if the listing succeeded; an empty list still opens the dialog.
    bool listed = false;
    reportingErrors([&] {
        reports = job::listReports(m_engine, m_job.folders());
        listed = true;
    });
    if (!listed)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("reportDialog"));
    dialog.setWindowTitle(qText(texts::kReportsTitle));
    auto *layout = new QVBoxLayout(&dialog);
    auto *splitter = new QSplitter(Qt::Vertical, &dialog);
    auto *list = new QTreeWidget(splitter);
    list->setObjectName(QStringLiteral("reportList"));
    list->setHeaderLabels(
        {qText(texts::kDateColumn), qText(texts::kCommandColumn), qText(texts::kEndColumn)});
    list->setRootIsDecorated(false);
    for (const job::StoredReport &report : reports) {
        // Only the name is filled in: the date and command columns are worked out from it, as for
        // a set of backups.
        backup::BackupInfo named;
        named.name = report.name;
        // An empty result marks a report that could not be read; its row is kept and says so.
        // Otherwise the last command tells how the run ended.
        std::vector<engine::CommandReport> commands = texts::readReport(report.file);
        new QTreeWidgetItem(list,
            {qText(named.when()), commandTitle(named.command()),
                commands.empty() ? QStringLiteral("illisible")
                                 : qText(commands.back().howItEnded())});
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto *view = new QPlainTextEdit(splitter);
    view->setObjectName(QStringLiteral("reportText"));
    view->setReadOnly(true);
    // The usual keys move through the text: arrows, Page Up and Down, Ctrl+Home, Ctrl+End.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setPlainText(reports.empty() ? qText(texts::kNoReport) : QString());
    // Rows and reports share the same order, so the row's index finds the file, read again at each
    // selection. Capturing by reference holds because the dialog ends before the locals do.
    connect(list, &QTreeWidget::currentItemChanged, view, [&](QTreeWidgetItem *current) {
        if (current)
            view->setPlainText(qText(
                texts::reportText(reports[std::size_t(list->indexOfTopLevelItem(current))].file)));
    });
    if (!reports.empty())
        list->setCurrentItem(list->topLevelItem(0));
    layout->addWidget(splitter);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(qText(texts::kClose), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(720, 520);
    // The focus goes to the text, not the list, so that the keys scroll the report at once.
    view->setFocus();
    dialog.exec();
}

void First::showProgress()
{
    const std::string text = texts::progressText(
        m_working->monitor().snapshot(), m_working->monitor().cancelRequested(), m_commands);
    // Nothing to say yet: the label keeps its last text rather than flickering to empty.
    if (text.empty())
        return;
    // Any engine but the main one is the preview's, and the text says so.
    m_progress->setText(
        qText(m_working == &m_engine ? text : std::string(texts::kPreviewProgress) + text));
}

void First::cancel()
{
    // Only a request: the work ends later, through finished. Work started as not cancellable, such
    // as a restoration, ignores it even when it comes from Escape or from closing the window.
    if (m_running && m_cancellable)
        m_working->monitor().requestCancel();
}

void First::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // Stop the job at its next record boundary; the window closes once it has stopped.
        m_closeWhenDone = true;
        // For work that cannot be cancelled this does nothing, and the window closes when it has
        // run to its end.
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
        // Set again at each activation, then the focused control is repainted, since it may have
        // been drawn without its focus frame.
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
        // Handled here and not passed on; without work running, Escape goes to the base class as
        // usual.
        cancel();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool First::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the event's journey, so keys and clicks do nothing to the controls while
    // work runs, except Escape, which cancels. Painting, resizing and the rest pass, so the
    // controls still draw themselves.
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
    // Called by the job from its thread, whereas the cursor may be changed only on the window's.
    onWindowThread([this, busy] {
        if (busy)
            setCursor(Qt::WaitCursor);
        else
            unsetCursor();
    });
}

void First::showMessage(const std::string &text)
{
    // The reference to text holds because the caller waits until the box is closed; a job that
    // shows a message therefore pauses until it is answered.
    onWindowThread([this, &text] {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
            QString::fromStdString(text), QMessageBox::Ok, this);
        box.exec();
    });
}

} // namespace purgeval::app
