#pragma once

// The window First on Windows, written against the Win32 API alone, so that purgeval.exe needs
// nothing but itself. It shows what the Qt window shows on Linux, from the same layout table and
// texts (app/FormLayout.h, app/WindowTexts.h) and over the same command frame (job::runCommand):
// the form scaled from twips by the screen's dots per inch, the main button in its own font,
// every caption wrapped and shrunk to fit its control, the three boxes, the focus on the main
// button and shown from the start, Return pressing the focused button.
//
// A click runs its command on a worker thread; the busy cursor and the message boxes are shown
// by the window's thread, the job waiting for each box to be closed. While a job runs, the
// form's controls and the menus take no click; the status line below the form shows the caption
// at work, the file and its records done out of the total, and "Annuler" (Escape does the same)
// stops the job at its next record boundary. Closing the window during a job stops the job, then
// the program ends. The menus: "Sauvegardes" lists the backup sets and restores one after a
// confirmation, or opens their folder in Explorer; "Rapport" lists the kept reports and shows
// each in French.

#include "app/CommandTable.h"
#include "engine/Engine.h"
#include "job/StartUp.h"
#include "job/Ui.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace purgeval::app {

class Win32First : private job::Ui
{
public:
    Win32First(engine::Engine &engine, job::Folders folders,
        const std::vector<job::Command> &commands = commandTable());
    ~Win32First() override;
    Win32First(const Win32First &) = delete;
    Win32First &operator=(const Win32First &) = delete;

    // Shows the window and runs its message loop until it is closed; the program's exit status.
    int run();

private:
    // A control of the form: its window, its command (buttons), and how its caption is drawn.
    struct FormControl
    {
        HWND window = nullptr;
        const job::Command *command = nullptr;
        bool label = false;
        HFONT font = nullptr; // the caption's font, as fitted; owned
        std::vector<std::wstring> lines; // the caption's lines
        RECT area {}; // where the lines go, in the control's coordinates
    };

    // Ui, called from the job's thread.
    void setBusy(bool busy) override;
    void showMessage(const std::string &text) override;
    std::string nbPatients() override { return m_nbPatientsText; }
    std::string dateValidation() override { return m_dateValidationText; }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void create();
    void fitCaption(FormControl &control, HFONT base, const std::wstring &text);
    void draw(const DRAWITEMSTRUCT &item);
    void paintLines(HDC dc);
    bool preTranslate(MSG &message);

    void start(const job::Command &command);
    bool dateAccepted();
    void setControlsEnabled(bool enabled);
    void runOnWorker(bool cancellable, std::function<job::CommandResult()> work);
    void finished();
    void reportingErrors(const std::function<void()> &action);
    void showError(const std::string &text);
    void chooseBackupToRestore();
    void openBackupFolder();
    void showReports();
    void showProgress();
    void cancel();
    void close();
    // Runs f on the window's thread and waits for it.
    void onWindowThread(const std::function<void()> &f);

    engine::Engine &m_engine;
    job::JobContext m_job;
    const std::vector<job::Command> &m_commands;
    HINSTANCE m_instance = nullptr;
    HWND m_window = nullptr;
    HWND m_nbPatients = nullptr;
    HWND m_dateValidation = nullptr;
    HWND m_progress = nullptr;
    HWND m_cancel = nullptr;
    HMENU m_menu = nullptr;
    HFONT m_font = nullptr; // the toolkit's default font at the screen's dpi
    HFONT m_mainFont = nullptr;
    int m_dpi = 96;
    DWORD m_windowThread = 0;
    std::vector<FormControl> m_controls;
    std::wstring m_progressShown;
    std::string m_nbPatientsText;
    std::string m_dateValidationText;
    HWND m_focusBefore = nullptr; // the focus when the job started
    std::atomic<bool> m_running {false};
    std::atomic<bool> m_busy {false};
    bool m_cancellable = false;
    bool m_closeWhenDone = false;
    job::CommandResult m_result; // written by the worker before it posts that it is done
    std::thread m_worker;
};

} // namespace purgeval::app
