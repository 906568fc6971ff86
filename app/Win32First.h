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
// the program ends. The menus: "Sauvegardes" lists the backup sets (each file on a row of its
// own, every column whole) under the path of their folder (copied to the clipboard or opened in
// Explorer by a button) and restores one after a confirmation, or opens their folder in
// Explorer; "Rapport" lists the kept reports and shows each in French; "Outils" > "Vérifier les
// fichiers..." checks the practice files on the worker thread, like a job, then shows what it
// found (app/Maintenance.h), whose dialog restores the set that mends a damaged file (after the
// same confirmation) or compacts the files, on the worker thread too, when none is damaged.
//
// "Options" > "Aperçu avant d'écrire", off by default and remembered between runs in the user's
// registry (HKEY_CURRENT_USER\Software\Purgeval\purgeval\window, value previewBeforeWriting,
// where the Qt window's settings would be on Windows), works as in the Qt window (app/Preview.h):
// each button then runs its command first as a dry run in an engine of its own, on the worker
// thread, shows what it would change and asks "Appliquer" / "Annuler" (Return and Escape both
// answer "Annuler"); "Appliquer" runs it as a click without the option does, with the boxes'
// texts and the date question's answer of the preview, then says whether the real run's report
// is the preview's (on the status line) or where it differs (in a message box). While the option
// is on, a yellow strip under the menu bar says so, the form below it, and the status line's
// progress starts with "Aperçu - ".

#include "app/CommandTable.h"
#include "app/Preview.h"
#include "backup/BackupSet.h"
#include "engine/Engine.h"
#include "job/StartUp.h"
#include "job/Ui.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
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
    // Places the strip (when the option is on), the form below it and the status line, and
    // sizes the window to hold them.
    void layOut();
    void fitCaption(FormControl &control, HFONT base, const std::wstring &text);
    void draw(const DRAWITEMSTRUCT &item);
    void paintLines(HDC dc);
    bool preTranslate(MSG &message);

    void start(const job::Command &command);
    // With the option on: the preview's dialog, then the real run when it is applied.
    void showPreview(const job::Command &command);
    // "Options" > "Aperçu avant d'écrire": the menu's check mark, the strip, the registry.
    void setPreviewBeforeWriting(bool on);
    bool dateAccepted();
    void setControlsEnabled(bool enabled);
    // Runs work on the worker thread, the window taking no click until it is done; after: what
    // comes once it takes clicks again (the preview's dialog, the check of the real run against
    // the preview), else the command's outcome.
    void runOnWorker(bool cancellable, std::function<job::CommandResult()> work,
        std::function<void(const job::CommandResult &)> after = {});
    void finished();
    // What a command's end shows: its error, or the message after a stop.
    void showOutcome(const job::CommandResult &result);
    void reportingErrors(const std::function<void()> &action);
    void showError(const std::string &text);
    void chooseBackupToRestore();
    // Asks whether set is to be restored, then restores it on the worker thread.
    void restoreWithConfirmation(const backup::BackupInfo &set);
    void openBackupFolder();
    void openFolder(const std::filesystem::path &folder);
    // "Outils" > "Vérifier les fichiers...": the check, its dialog, then what it chose.
    void checkFiles();
    void showReports();
    void showProgress();
    void cancel();
    void close();
    // Runs f on the window's thread and waits for it.
    void onWindowThread(const std::function<void()> &f);

    engine::Engine &m_engine;
    // The engine at work: the window's, or the preview's while the preview runs.
    engine::Engine *m_working = nullptr;
    std::unique_ptr<engine::Engine> m_previewEngine;
    Preview m_preview;
    bool m_previewOn = false;
    std::function<void(const job::CommandResult &)> m_after;
    job::JobContext m_job;
    const std::vector<job::Command> &m_commands;
    HINSTANCE m_instance = nullptr;
    HWND m_window = nullptr;
    HWND m_nbPatients = nullptr;
    HWND m_dateValidation = nullptr;
    HWND m_progress = nullptr;
    HWND m_cancel = nullptr;
    HWND m_previewStrip = nullptr;
    HMENU m_menu = nullptr;
    HFONT m_font = nullptr; // the toolkit's default font at the screen's dpi
    HFONT m_boldFont = nullptr; // the same in bold, for the preview's strips
    HFONT m_mainFont = nullptr;
    int m_dpi = 96;
    int m_stripHeight = 0; // the preview's strip, shown or not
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
