#pragma once

// The window First: a fixed panel of one button per job, in three drawn boxes, and the two text
// boxes that are the program's only input. Geometry is the practice software's, in twips; one
// twip is 1/15 of a device-independent pixel here, Qt's high-dpi scaling doing the rest.
//
// A click runs its command through the command frame on a worker thread, so that the window
// goes on painting through a long job; meanwhile the specified controls take no click and two
// commands never overlap. The window is the jobs' Ui: the busy cursor and every message box
// are shown by the window's thread, the job waiting for the box to be closed. An error that
// stops a command is shown in a message box titled "Purgeval - erreur", and the window stays.
//
// Around the specified client area: a status bar below it, with what the job is at and a
// Cancel button (Escape does the same), which stops the job at its next record boundary.
// Closing the window during a job stops the job, then the program ends. Above it, a menu bar:
// "Sauvegardes" lists the backup sets and restores one (on the worker thread, like a job, after
// a confirmation naming the set and its files), or opens their folder; "Rapport" shows what the
// last command of the session read and changed. Like the buttons and boxes, the menus take no
// click while a job or a restore runs.

#include "app/CommandTable.h"
#include "engine/Engine.h"
#include "job/StartUp.h"
#include "job/Ui.h"

#include <QMainWindow>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace purgeval {

class First : public QMainWindow, private Ui
{
    Q_OBJECT

public:
    // commands: the command table (the program's own; tests may give one of the same names).
    First(data::Engine &engine, Folders folders,
        const std::vector<Command> &commands = commandTable(), QWidget *parent = nullptr);
    ~First() override;

    static constexpr int kTwipsPerPixel = 15;

    // The specified client area, holding every control of the command table.
    QWidget *client() const { return m_client; }
    bool jobRunning() const { return m_running; }

    // The menu bar's commands.
    void chooseBackupToRestore();
    void openBackupFolder();
    void showLastReport();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Ui, called from the job's thread.
    void setBusy(bool busy) override;
    void showMessage(const std::string &text) override;
    std::string nbPatients() override { return m_nbPatientsText; }
    std::string dateValidation() override { return m_dateValidationText; }

    void start(const Command &command);
    // Runs work on the worker thread, the window taking no click until it is done; cancellable
    // work is stopped by Cancel and Escape.
    void runOnWorker(bool cancellable, std::function<CommandResult()> work);
    void finished(const CommandResult &result);
    void showProgress();
    void cancel();
    // Runs f on the window's thread and waits for it.
    template <typename F> void onWindowThread(F &&f);

    data::Engine &m_engine;
    JobContext m_job;
    QWidget *m_client = nullptr;
    QLineEdit *m_nbPatients = nullptr;
    QLineEdit *m_dateValidation = nullptr;
    QLabel *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QTimer *m_progressTimer = nullptr;
    std::string m_nbPatientsText;
    std::string m_dateValidationText;
    std::atomic<bool> m_running {false};
    bool m_cancellable = false;
    bool m_closeWhenDone = false;
    std::thread m_worker;
};

} // namespace purgeval
