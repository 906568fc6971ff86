#pragma once

// The window First: a fixed panel of one button per job, in three drawn boxes, and the two text
// boxes that are the program's only input. Geometry and texts are the practice software's,
// shared with the Win32 window (app/FormLayout.h, app/WindowTexts.h); one twip is 1/15 of a
// device-independent pixel here, Qt's high-dpi scaling doing the rest.
//
// A click runs its command through the command frame on a worker thread, so that the window
// goes on painting through a long job; meanwhile the specified controls take no click and two
// commands never overlap. The window is the jobs' Ui: the busy cursor and every message box
// are shown by the window's thread, the job waiting for the box to be closed. An error that
// stops a command is shown in a message box titled "Purgeval - erreur", and the window stays.
//
// Captions are drawn whole at the given geometry: a caption wider than its control wraps at
// spaces onto as many lines as the control's height holds, and only one that still does not fit
// is drawn in a smaller size of the same font, never below kMinimumPointSize. Return and Enter
// press the focused button, and the focus shows from the start. The three boxes' lines are
// filled rectangles of one device-independent pixel, so that every scale draws them.
//
// Around the specified client area: a status bar below it, with the caption of the button at
// work, the file at work and its records done out of the total, or the file whose lock the job
// waits for; and a Cancel button (Escape does the same), which stops the job at its next record
// boundary. Closing the window during a job stops the job, then the program ends. While a job
// runs, the specified controls are disabled. Above it, a menu bar: "Sauvegardes" lists the
// backup sets under the path of their folder (copied or opened by a button) and restores one
// (on the worker thread, like a job, after a confirmation naming the set and its files), or
// opens their folder, whose path then shows in the status bar; "Rapport" lists the reports kept
// with the backup sets, newest first, those of purgeval-batch included; "Outils" checks the
// practice files and compacts them (app/CheckDialog.cpp). Like the buttons and boxes, the menus
// take no click while a job or a restore runs.
//
// "Options" > "Aperçu avant d'écrire", remembered between runs (QSettings, "Purgeval"/"purgeval",
// key window/previewBeforeWriting) and off by default: each button then runs its command first
// as a dry run in an engine of its own (app/Preview.h), shows what it would change and asks
// "Appliquer" / "Annuler"; "Appliquer" runs it as a click without the option does, with the
// boxes' texts and the date question's answer of the preview, then says whether the real run's
// report is the preview's or where it differs. While the option is on, a yellow strip under the
// menu bar says so, and the status line's progress starts with "Aperçu - ".

#include "app/CommandTable.h"
#include "app/FormLayout.h"
#include "app/Preview.h"
#include "app/WindowThread.h"
#include "backup/BackupSet.h"
#include "engine/Engine.h"
#include "job/StartUp.h"
#include "job/Ui.h"

#include <QFont>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QApplication;
class QLabel;
class QAction;
class QLineEdit;
class QPushButton;
class QTimer;

namespace purgeval::app {

// How a caption is drawn inside its control: the font (the control's own, or a smaller size of
// it) and the caption's words broken into lines that fit area, each line centred (a button) or
// left-aligned (a label) and the lines centred vertically.
struct CaptionLayout
{
    QFont font;
    QStringList lines;
    QRect area; // in the control's coordinates
};

// The smallest size a caption is drawn in, in points.
constexpr qreal kMinimumPointSize = form::kMinimumPointSize;

// Fits text into area: on one line in font if it fits, else broken at spaces onto as many lines
// as area's height holds, else the same in smaller sizes of font down to kMinimumPointSize.
// device gives the metrics (the screen's when null).
CaptionLayout fitCaption(
    const QString &text, const QFont &font, const QRect &area, QPaintDevice *device = nullptr);
// The layout a button or label of the window draws its caption with.
CaptionLayout captionLayoutOf(QWidget *control);

// The main button's font: Comic Sans MS, or the metric-compatible Comic Neue where Comic Sans MS
// is not installed; bold, 11.25 points.
QFont mainButtonFont();

// Loads the toolkit's own French translation (its standard dialogs and buttons) into app.
void installFrenchTranslation(QApplication &app);

class First : public QMainWindow, private job::Ui
{
    Q_OBJECT

public:
    // commands: the command table (the program's own; tests may give one of the same names).
    First(engine::Engine &engine, job::Folders folders,
        const std::vector<job::Command> &commands = commandTable(), QWidget *parent = nullptr);
    ~First() override;

    // The specified client area, holding every control of the command table.
    QWidget *client() const { return m_client; }
    bool jobRunning() const { return m_running; }
    // "Options" > "Aperçu avant d'écrire".
    bool previewBeforeWriting() const;
    void setPreviewBeforeWriting(bool on);

    // The menu bar's commands.
    void chooseBackupToRestore();
    void openBackupFolder();
    void showReports();
    // "Outils" > "Vérifier les fichiers..." (app/CheckDialog.cpp).
    void checkFiles();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Ui, called from the job's thread.
    void setBusy(bool busy) override;
    void showMessage(const std::string &text) override;
    std::string nbPatients() override { return m_nbPatientsText; }
    std::string dateValidation() override { return m_dateValidationText; }

    void start(const job::Command &command);
    // With the option on: the preview's dialog, then the real run when it is applied.
    void showPreview(const job::Command &command);
    // For Command2: whether the typed date can be used, asking when it is no reversed date.
    bool dateAccepted();
    // The buttons, boxes and labels of the command table: enabled or not.
    void setControlsEnabled(bool enabled);
    // A message box titled title, its text rich text in which the paths are never broken.
    void showText(QMessageBox::Icon icon, const QString &title, const QString &text,
        const QStringList &paths = {});
    // Runs work on the worker thread, the window taking no click until it is done; cancellable
    // work is stopped by Cancel and Escape.
    // After: what comes once the window takes clicks again (the preview's dialog, the check of
    // the real run against the preview).
    void runOnWorker(bool cancellable, std::function<job::CommandResult()> work,
        std::function<void(const job::CommandResult &)> after = {});
    void finished(const job::CommandResult &result);
    // What a command's end shows: its error, or the message after a stop.
    void showOutcome(const job::CommandResult &result);
    // Runs a menu action; an error it meets is shown as a command's is, and the window stays.
    void reportingErrors(const std::function<void()> &action);
    void showError(const std::string &text, const std::string &file = {});
    void openFolderOfBackups();
    // Asks whether to restore set, then restores it like a job.
    void restoreWithConfirmation(const backup::BackupInfo &set);
    // Asks the desktop to open folder; says where it is when it does not exist or when no file
    // manager could be asked, and in the status bar otherwise.
    void openFolder(const std::filesystem::path &folder);
    void showProgress();
    void cancel();
    // Runs f on the window's thread and waits for it.
    template <typename F> void onWindowThread(F &&f);

    engine::Engine &m_engine;
    // The engine at work: the window's, or the preview's while the preview runs.
    engine::Engine *m_working = nullptr;
    std::unique_ptr<engine::Engine> m_previewEngine;
    Preview m_preview;
    QAction *m_previewAction = nullptr;
    QLabel *m_previewBanner = nullptr;
    std::function<void(const job::CommandResult &)> m_after;
    job::JobContext m_job;
    QWidget *m_client = nullptr;
    QLineEdit *m_nbPatients = nullptr;
    QLineEdit *m_dateValidation = nullptr;
    QLabel *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QTimer *m_progressTimer = nullptr;
    std::string m_nbPatientsText;
    std::string m_dateValidationText;
    const std::vector<job::Command> &m_commands;
    QPointer<QWidget> m_focusBefore; // the focus when the job started
    std::atomic<bool> m_running {false};
    bool m_cancellable = false;
    bool m_closeWhenDone = false;
    std::thread m_worker;
    WindowCalls m_calls; // the job's calls to the window's thread
};

} // namespace purgeval::app
