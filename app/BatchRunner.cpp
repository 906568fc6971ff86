#include "app/BatchRunner.h"

#include "app/Backups.h"
#include "app/CommandTable.h"
#include "catalogue/Catalogue.h"
#include "job/StartUp.h"
#include "workstation/Error.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define isatty _isatty
#define getpid _getpid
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

const char *const kDryRunMark = "(essai à blanc) ";

// The report replaces the file of that name whole or not at all: written beside it, made
// durable, then renamed over it. A reader never sees half a report, nor the previous run's.
bool writeReport(const std::string &file, const data::RunReport &report, std::ostream &err)
{
    namespace fs = std::filesystem;
    const std::string json = report.toJson();
    fs::path target = data::pathFromUtf8(file);
    fs::path temporary = target;
    temporary += ".tmp-" + std::to_string(static_cast<long long>(::getpid()));
    bool written = false;
#ifdef _WIN32
    std::FILE *out = ::_wfopen(temporary.c_str(), L"wb");
#else
    std::FILE *out = std::fopen(temporary.c_str(), "wb");
#endif
    if (out) {
        written =
            std::fwrite(json.data(), 1, json.size(), out) == json.size() && std::fflush(out) == 0;
#ifndef _WIN32
        written = written && ::fsync(::fileno(out)) == 0;
#endif
        written = std::fclose(out) == 0 && written;
    }
    std::error_code ec;
    if (written) {
        fs::rename(temporary, target, ec);
        written = !ec;
    }
    if (written)
        return true;
    fs::remove(temporary, ec);
    err << "purgeval-batch : impossible d'écrire le rapport " << file << '\n';
    return false;
}

// Message boxes become lines of standard output, answered with OK.
// In a dry run every line starts by saying so: what it reports did not happen.
class BatchUi : public Ui
{
public:
    BatchUi(std::ostream &out, std::string nbPatients, std::string dateValidation, bool dryRun)
        : m_out(out), m_nbPatients(std::move(nbPatients)),
          m_dateValidation(std::move(dateValidation)), m_dryRun(dryRun)
    {
    }

    void setBusy(bool) override { }
    void showMessage(const std::string &text) override
    {
        std::string line = m_dryRun ? kDryRunMark : "";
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
    std::string askNbPatients(std::string_view what, std::string_view example) const override
    {
        return "--nb-patients : donnez " + std::string(what) + " (par exemple --nb-patients "
            + std::string(example) + ").";
    }
    std::string howToRestore(std::string_view set) const override
    {
        return "restaurez la sauvegarde " + std::string(set) + " (purgeval-batch --restore "
            + std::string(set) + ")";
    }
    // The message, then on the same line where its value was and what it held.
    void showMessageAbout(const std::string &text, const std::string &where) override
    {
        showMessage(text + " - " + where);
    }

private:
    std::ostream &m_out;
    std::string m_nbPatients;
    std::string m_dateValidation;
    bool m_dryRun;
};

// SIGINT (Ctrl+C), SIGTERM (timeout, systemd, a shutdown) and SIGHUP (the terminal gone) ask
// the running command to stop at its next record boundary, as the window's Cancel button does,
// and the later commands not to start: the run then ends as usual, its report written and its
// temporary copies removed. The handler makes one lock-free atomic store, nothing else.
std::atomic<Monitor *> g_interrupted {nullptr};

extern "C" void onInterrupt(int)
{
    if (Monitor *monitor = g_interrupted.load())
        monitor->requestStop();
}

class InterruptCancels
{
public:
    explicit InterruptCancels(Monitor &monitor)
    {
        g_interrupted = &monitor;
#ifdef _WIN32
        m_previous[0] = std::signal(SIGINT, onInterrupt);
        m_previous[1] = std::signal(SIGTERM, onInterrupt);
#else
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &m_previous[i]);
#endif
    }
    ~InterruptCancels()
    {
#ifdef _WIN32
        std::signal(SIGINT, m_previous[0]);
        std::signal(SIGTERM, m_previous[1]);
#else
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
#endif
        g_interrupted = nullptr;
    }
    InterruptCancels(const InterruptCancels &) = delete;
    InterruptCancels &operator=(const InterruptCancels &) = delete;

private:
#ifdef _WIN32
    void (*m_previous[2])(int) = {SIG_DFL, SIG_DFL};
#else
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[std::size(kSignals)] = {};
#endif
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
            std::string line = progressLine(now);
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

std::string progressLine(const Monitor::Snapshot &now)
{
    std::string line = now.command;
    if (!now.place.empty()) {
        line += " - " + now.place + " : " + std::to_string(now.done);
        if (now.total >= 0)
            line += " / " + std::to_string(now.total);
    }
    return line;
}

int runBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
    const std::filesystem::path &prefix)
{
    std::string nbPatients;
    std::string dateValidation;
    std::optional<std::string> reportFile;
    std::optional<std::string> restoreSet;
    bool dryRun = false;
    bool listBackups = false;
    std::vector<const Command *> commands;
    auto usage = [&](const std::string &problem) {
        err << "purgeval-batch : " << problem << '\n' << kUsage;
        return kExitUsage;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "--version" || arg == "--list") {
            if (args.size() != 1)
                return usage(arg + " va seul");
            if (arg == "--help")
                out << kUsage;
            else if (arg == "--version")
                out << "purgeval-batch " << PURGEVAL_VERSION << '\n';
            else
                for (const Command &command : commandTable())
                    out << command.controlName << '\t' << command.caption << '\n';
            return kExitOk;
        }
        if (arg == "--nb-patients" || arg == "--date-validation" || arg == "--report"
            || arg == "--restore") {
            if (i + 1 >= args.size()) {
                return usage("l'option " + arg
                    + (arg == "--report"         ? " attend le nom du fichier du rapport"
                            : arg == "--restore" ? " attend le nom d'une sauvegarde "
                                                   "(purgeval-batch --list-backups les donne)"
                                                 : " attend un texte"));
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
        if (arg.starts_with("--"))
            return usage("option inconnue " + arg);
        const Command *command = findCommand(arg);
        if (!command)
            return usage("commande inconnue " + arg);
        commands.push_back(command);
    }
    bool backupAction = listBackups || restoreSet;
    if (backupAction && (!commands.empty() || dryRun || reportFile || (listBackups && restoreSet)))
        return usage("--list-backups et --restore vont seuls");
    if (commands.empty() && !backupAction)
        return usage("aucune commande");

    data::Engine engine(prefix);
    InterruptCancels interrupt(engine.monitor());
    // From here on the report file, when asked for, is this run's, whatever happens.
    std::optional<Folders> folders;
    describeRun(engine, "purgeval-batch", nullptr);
    // What ends the run before or between its commands goes to standard error and into the
    // report.
    auto failing = [&](const std::string &text) {
        err << text << '\n';
        engine.report().error = text;
    };
    auto finish = [&](int status) {
        data::RunReport &report = engine.report();
        report.dryRun = dryRun;
        report.exitStatus = status;
        if (reportFile && !writeReport(*reportFile, report, err) && status == kExitOk)
            status = kExitError;
        return status;
    };
    try {
        folders = startUp(engine);
    } catch (const Cancelled &cancelled) {
        failing(cancelled.what());
        return finish(kExitError);
    } catch (const std::exception &error) {
        failing(error.what());
        return finish(kExitStartUpFailed);
    }
    if (!folders) {
        failing("purgeval-batch : le dossier de base (LeChemin, au premier enregistrement de la "
                "table Chemin de "
            + std::string(catalogue::kPathDatabase) + ", lu dans "
            + data::utf8FromPath(engine.resolve(std::string(catalogue::kPathDatabase)))
            + ") est vide ou absent : rien n'est lancé.");
        return finish(kExitNoBaseFolder);
    }
    describeRun(engine, "purgeval-batch", &*folders);

    // The backup sets' folders come from the data folder, which may not resolve: an error like
    // a command's, never an abort.
    if (listBackups) {
        try {
            for (const data::BackupInfo &set : purgeval::listBackups(engine, *folders)) {
                out << set.name;
                for (std::size_t i = 0; i < set.files.size(); ++i)
                    out << (i ? ", " : "\t") << set.files[i].windowsPath;
                out << '\n';
            }
        } catch (const std::exception &error) {
            err << error.what() << '\n';
            return kExitError;
        }
        return kExitOk;
    }
    if (restoreSet) {
        try {
            for (const data::BackupInfo &set : purgeval::listBackups(engine, *folders)) {
                if (set.name != *restoreSet)
                    continue;
                out << restoreBackup(engine, *folders, set) << '\n';
                return kExitOk;
            }
        } catch (const Refusal &refusal) {
            out << refusal.what() << '\n';
            return kExitRefused;
        } catch (const std::exception &error) {
            err << error.what() << '\n';
            return kExitError;
        }
        err << "purgeval-batch : sauvegarde introuvable " << *restoreSet
            << " ; rien n'a été changé (purgeval-batch --list-backups donne les sauvegardes)\n";
        return kExitRefused;
    }

    if (dryRun) {
        try {
            engine.startDryRun();
        } catch (const std::exception &error) {
            failing(error.what());
            return finish(kExitError);
        }
    }
    BatchUi ui(out, nbPatients, dateValidation, dryRun);
    JobContext job(ui, engine, *folders);
    int status = kExitOk;
    for (const Command *command : commands) {
        if (engine.monitor().stopRequested() && command->job) {
            // Asked to end between two commands: the next one is not begun.
            data::CommandReport &notBegun =
                engine.report().begin(std::string(command->controlName));
            notBegun.outcome = "cancelled";
            notBegun.exitStatus = kExitError;
            notBegun.error = "La commande « " + std::string(command->caption)
                + " » n'a pas été lancée : arrêt demandé avant elle.";
            notBegun.ended = notBegun.started;
            err << command->controlName << " : annulé\n";
            status = kExitError;
            break;
        }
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
            err << command->controlName << " : annulé\n" << result.error << '\n';
            status = kExitError;
            break;
        case CommandResult::Status::Failed:
            err << result.error << '\n';
            status = kExitError;
            break;
        }
        break;
    }
    return finish(status);
}

} // namespace purgeval
