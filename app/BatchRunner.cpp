#include "app/BatchRunner.h"

#include "app/Backups.h"
#include "app/CommandTable.h"
#include "job/StartUp.h"
#include "workstation/Error.h"
#include "workstation/WindowsPath.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace purgeval {

namespace {

const char *const kUsage =
    "Usage : purgeval-batch [--nb-patients TEXTE] [--date-validation TEXTE] [--dry-run]\n"
    "                       [--report FICHIER] COMMANDE...\n"
    "        purgeval-batch --list-backups | --restore SAUVEGARDE\n"
    "        purgeval-batch --list | --help | --version\n"
    "COMMANDE est le nom d'un bouton de la fenêtre (purgeval-batch --list les donne).\n"
    "--dry-run lance les commandes sur des copies des fichiers, sans rien changer ;\n"
    "--report écrit en JSON ce que chaque commande a lu et changé.\n";

bool writeReport(const std::string &file, const data::RunReport &report, std::ostream &err)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << report.toJson();
    if (out.flush())
        return true;
    err << "purgeval-batch : impossible d'écrire le rapport " << file << '\n';
    return false;
}

// Message boxes become lines of standard output, answered with OK.
class BatchUi : public Ui
{
public:
    BatchUi(std::ostream &out, std::string nbPatients, std::string dateValidation)
        : m_out(out), m_nbPatients(std::move(nbPatients)),
          m_dateValidation(std::move(dateValidation))
    {
    }

    void setBusy(bool) override { }
    void showMessage(const std::string &text) override
    {
        std::string line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                line += ' ';
            } else {
                line += text[i];
            }
        }
        m_out << line << '\n' << std::flush;
    }
    std::string nbPatients() override { return m_nbPatients; }
    std::string dateValidation() override { return m_dateValidation; }

private:
    std::ostream &m_out;
    std::string m_nbPatients;
    std::string m_dateValidation;
};

// SIGINT asks the running command to stop at its next record boundary, as the window's Cancel
// button does. Only an atomic store happens in the handler.
std::atomic<Monitor *> g_interrupted {nullptr};

extern "C" void onInterrupt(int)
{
    if (Monitor *monitor = g_interrupted.load())
        monitor->requestCancel();
}

class InterruptCancels
{
public:
    explicit InterruptCancels(Monitor &monitor)
    {
        g_interrupted = &monitor;
        m_previous = std::signal(SIGINT, onInterrupt);
    }
    ~InterruptCancels()
    {
        std::signal(SIGINT, m_previous);
        g_interrupted = nullptr;
    }

private:
    void (*m_previous)(int) = SIG_DFL;
};

// On a terminal, one line of standard error kept up to date with what the command is at.
class ProgressLine
{
public:
    explicit ProgressLine(Monitor &monitor) : m_monitor(monitor)
    {
        if (::isatty(STDERR_FILENO))
            m_thread = std::thread([this] { run(); });
    }
    ~ProgressLine()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
        std::fprintf(stderr, "\r\033[K");
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; })) {
            Monitor::Snapshot now = m_monitor.snapshot();
            if (now.command.empty())
                continue;
            std::string line = now.command + " - " + now.place + " : " + std::to_string(now.done);
            if (now.total >= 0)
                line += " / " + std::to_string(now.total);
            std::fprintf(stderr, "\r\033[K%s", line.c_str());
            std::fflush(stderr);
        }
    }

    Monitor &m_monitor;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

} // namespace

int runBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    std::string nbPatients;
    std::string dateValidation;
    std::optional<std::string> reportFile;
    std::optional<std::string> restoreSet;
    bool dryRun = false;
    bool listBackups = false;
    std::vector<const Command *> commands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help") {
            out << kUsage;
            return kExitOk;
        }
        if (arg == "--version") {
            out << "purgeval-batch " << PURGEVAL_VERSION << '\n';
            return kExitOk;
        }
        if (arg == "--list") {
            for (const Command &command : commandTable())
                out << command.controlName << '\t' << command.caption << '\n';
            return kExitOk;
        }
        if (arg == "--nb-patients" || arg == "--date-validation" || arg == "--report"
            || arg == "--restore") {
            if (i + 1 >= args.size()) {
                err << "purgeval-batch : l'option " << arg << " attend un texte\n" << kUsage;
                return kExitUsage;
            }
            const std::string &value = args[++i];
            if (arg == "--nb-patients")
                nbPatients = value;
            else if (arg == "--date-validation")
                dateValidation = value;
            else if (arg == "--report")
                reportFile = value;
            else
                restoreSet = value;
            continue;
        }
        if (arg == "--dry-run" || arg == "--list-backups") {
            (arg == "--dry-run" ? dryRun : listBackups) = true;
            continue;
        }
        if (arg.starts_with("--")) {
            err << "purgeval-batch : option inconnue " << arg << '\n' << kUsage;
            return kExitUsage;
        }
        const Command *command = findCommand(arg);
        if (!command) {
            err << "purgeval-batch : commande inconnue " << arg << '\n' << kUsage;
            return kExitUsage;
        }
        commands.push_back(command);
    }
    bool backupAction = listBackups || restoreSet;
    if (backupAction
        && (!commands.empty() || dryRun || reportFile || (listBackups && restoreSet))) {
        err << "purgeval-batch : --list-backups et --restore vont seuls\n" << kUsage;
        return kExitUsage;
    }
    if (commands.empty() && !backupAction) {
        err << "purgeval-batch : aucune commande\n" << kUsage;
        return kExitUsage;
    }

    data::Engine engine(data::winePrefix());
    std::optional<Folders> folders;
    try {
        folders = startUp(engine);
    } catch (const std::exception &error) {
        err << error.what() << '\n';
        return kExitStartUpFailed;
    }
    if (!folders)
        return kExitNoBaseFolder;

    if (listBackups) {
        for (const data::BackupInfo &set : purgeval::listBackups(engine, *folders)) {
            out << set.name;
            for (std::size_t i = 0; i < set.files.size(); ++i)
                out << (i ? ", " : "\t") << set.files[i].windowsPath;
            out << '\n';
        }
        return kExitOk;
    }
    if (restoreSet) {
        for (const data::BackupInfo &set : purgeval::listBackups(engine, *folders)) {
            if (set.name != *restoreSet)
                continue;
            try {
                out << restoreBackup(engine, set) << '\n';
                return kExitOk;
            } catch (const std::exception &error) {
                err << error.what() << '\n';
                return kExitError;
            }
        }
        err << "purgeval-batch : sauvegarde introuvable " << *restoreSet << '\n';
        return kExitError;
    }

    if (dryRun) {
        try {
            engine.startDryRun();
        } catch (const std::exception &error) {
            err << error.what() << '\n';
            return kExitError;
        }
    }
    BatchUi ui(out, nbPatients, dateValidation);
    JobContext job(ui, engine, *folders);
    InterruptCancels interrupt(engine.monitor());
    int status = kExitOk;
    for (const Command *command : commands) {
        CommandResult result = [&] {
            ProgressLine progress(engine.monitor());
            return runCommand(*command, job);
        }();
        switch (result.status) {
        case CommandResult::Status::Completed:
            continue;
        case CommandResult::Status::Quit:
            break;
        case CommandResult::Status::Refused:
            status = kExitRefused;
            break;
        case CommandResult::Status::Cancelled:
            err << command->controlName << " : annulé\n";
            status = kExitError;
            break;
        case CommandResult::Status::Failed:
            err << result.error << '\n';
            status = kExitError;
            break;
        }
        break;
    }
    if (reportFile && !writeReport(*reportFile, engine.report(), err) && status == kExitOk)
        status = kExitError;
    return status;
}

} // namespace purgeval
