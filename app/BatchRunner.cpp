#include "app/BatchRunner.h"

#include "app/Backups.h"
#include "app/CommandNames.h"
#include "app/CommandTable.h"
#include "app/Console.h"
#include "app/Maintenance.h"
#include "app/ReportFile.h"
#include "app/RunDescription.h"
#include "catalogue/Catalogue.h"
#include "job/StartUp.h"
#include "workstation/Characters.h"
#include "workstation/Error.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <variant>

namespace purgeval::app {

namespace {

const char *const kUsage =
    "Usage : purgeval-batch [--nb-patients TEXTE] [--date-validation TEXTE] [--date-telle-quelle]\n"
    "                       [--dry-run] [--report FICHIER] COMMANDE...\n"
    "        purgeval-batch --list-backups | --restore SAUVEGARDE\n"
    "        purgeval-batch [--report FICHIER] --verifier | --compacter\n"
    "        purgeval-batch --list | --help | --version\n"
    "COMMANDE est le nom d'un bouton de la fenêtre ou sa légende, sans égard aux majuscules ni\n"
    "aux accents (purgeval-batch --list les donne).\n"
    "--date-telle-quelle valide les actes avec une --date-validation qui n'est pas une date\n"
    "inversée (aaaammjj), comparée telle quelle ;\n"
    "--dry-run lance les commandes sur des copies des fichiers, sans rien changer ;\n"
    "--report écrit en JSON ce que chaque commande a lu et changé ;\n"
    "--verifier vérifie les fichiers du cabinet, --compacter les sauvegarde puis les compacte.\n";

const char *const kDryRunMark = "(essai à blanc) ";

// A message box's text on one line: each line break (CR, LF or CR LF) a space.
std::string oneLine(std::string_view text)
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
    return line;
}

// Message boxes become lines of standard output, answered with OK.
// In a dry run every line starts by saying so: what it reports did not happen.
class BatchUi : public job::Ui
{
public:
    BatchUi(std::ostream &out, ProgressLine &progress, std::string nbPatients,
        std::string dateValidation, bool dryRun)
        : m_out(out), m_progress(progress), m_nbPatients(std::move(nbPatients)),
          m_dateValidation(std::move(dateValidation)), m_dryRun(dryRun)
    {
    }

    void setBusy(bool) override { }
    void showMessage(const std::string &text) override
    {
        m_progress.print(m_out, (m_dryRun ? kDryRunMark : "") + oneLine(text));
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
    ProgressLine &m_progress;
    std::string m_nbPatients;
    std::string m_dateValidation;
    bool m_dryRun;
};

// "Validation des Actes" with a --date-validation that is not a reversed date, without
// --date-telle-quelle: the window's question, which a batch run cannot answer, is its refusal.
void refuseDateValidation(job::JobContext &job)
{
    const job::Command &command = *findCommand("Command2");
    std::optional<std::string> question = questionBefore(command, job.ui().dateValidation());
    assert(question);
    throw workstation::Refusal(*question
        + "\n(--date-telle-quelle : valider quand même, la date comparée telle "
          "quelle.) Aucun acte n'a été validé.");
}

// SIGINT (Ctrl+C), SIGTERM (timeout, systemd, a shutdown) and SIGHUP (the terminal gone) ask
// the running command to stop at its next record boundary, as the window's Cancel button does,
// and the later commands not to start: the run then ends as usual, its report written and its
// temporary copies removed. The handler makes one lock-free atomic store, nothing else.
std::atomic<engine::Monitor *> g_interrupted {nullptr};

extern "C" void onInterrupt(int)
{
    if (engine::Monitor *monitor = g_interrupted.load())
        monitor->requestStop();
}

class InterruptCancels
{
public:
    explicit InterruptCancels(engine::Monitor &monitor)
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

// While a command runs on a terminal, its progress drawn again four times a second.
class ProgressTicker
{
public:
    ProgressTicker(engine::Monitor &monitor, ProgressLine &line) : m_monitor(monitor), m_line(line)
    {
        if (m_line.terminal())
            m_thread = std::thread([this] { run(); });
    }
    ~ProgressTicker()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
        m_line.erase();
    }
    ProgressTicker(const ProgressTicker &) = delete;
    ProgressTicker &operator=(const ProgressTicker &) = delete;

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; })) {
            engine::Monitor::Snapshot now = m_monitor.snapshot();
            if (!now.command.empty())
                m_line.show(progressLine(now));
        }
    }

    engine::Monitor &m_monitor;
    ProgressLine &m_line;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

} // namespace

std::string progressLine(const engine::Monitor::Snapshot &now)
{
    std::string line = now.command;
    if (!now.place.empty()) {
        line += " - " + now.place + " : " + std::to_string(now.done);
        if (now.total >= 0)
            line += " / " + std::to_string(now.total);
    }
    return line;
}

namespace {

// What the command line asks for.
struct BatchOptions
{
    std::string alone; // --help, --version or --list, which go alone
    std::string nbPatients;
    std::string dateValidation;
    bool dateAsTyped = false;
    std::optional<std::string> reportText;
    std::optional<std::string> restoreSet;
    bool dryRun = false;
    bool listBackups = false;
    bool check = false;
    bool compact = false;
    std::vector<const job::Command *> commands;
};

int usage(std::ostream &err, const std::string &problem)
{
    err << "purgeval-batch : " << problem << '\n' << kUsage;
    return kExitUsage;
}

// The one command a command-line word names, or why it names none.
std::variant<const job::Command *, std::string> commandNamed(const std::string &arg)
{
    std::vector<const job::Command *> named = commandsNamed(arg);
    if (named.size() > 1) {
        std::string which;
        for (const job::Command *command : named)
            which += (which.empty() ? "" : ", ") + std::string(command->controlName);
        return "« " + arg + " » désigne plusieurs commandes : " + which;
    }
    if (named.empty()) {
        std::vector<const job::Command *> nearest = nearestCommands(arg);
        std::string problem = "commande inconnue " + arg;
        for (std::size_t k = 0; k < nearest.size(); ++k)
            problem += (k                           ? ", "
                               : nearest.size() > 1 ? " ; les plus proches : "
                                                    : " ; la plus proche : ")
                + std::string(nearest[k]->controlName) + " (« " + std::string(nearest[k]->caption)
                + " »)";
        return problem;
    }
    return named.front();
}

// The options and commands of the command line in their order, or the first problem found.
std::variant<BatchOptions, std::string> readArguments(const std::vector<std::string> &args)
{
    BatchOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "--version" || arg == "--list") {
            if (args.size() != 1)
                return arg + " va seul";
            options.alone = arg;
            return options;
        }
        if (arg == "--nb-patients" || arg == "--date-validation" || arg == "--report"
            || arg == "--restore") {
            if (i + 1 >= args.size()) {
                return "l'option " + arg
                    + (arg == "--report"         ? " attend le nom du fichier du rapport"
                            : arg == "--restore" ? " attend le nom d'une sauvegarde "
                                                   "(purgeval-batch --list-backups les donne)"
                                                 : " attend un texte");
            }
            const std::string &value = args[++i];
            if (arg == "--nb-patients")
                options.nbPatients = value;
            else if (arg == "--date-validation")
                options.dateValidation = value;
            else if (arg == "--report")
                options.reportText = value;
            else
                options.restoreSet = value;
            continue;
        }
        if (arg == "--dry-run" || arg == "--list-backups" || arg == "--date-telle-quelle"
            || arg == "--verifier" || arg == "--compacter") {
            (arg == "--dry-run"                    ? options.dryRun
                    : arg == "--list-backups"      ? options.listBackups
                    : arg == "--date-telle-quelle" ? options.dateAsTyped
                    : arg == "--verifier"          ? options.check
                                                   : options.compact) = true;
            continue;
        }
        if (arg.starts_with("--"))
            return "option inconnue " + arg;
        std::variant<const job::Command *, std::string> command = commandNamed(arg);
        if (auto *problem = std::get_if<std::string>(&command))
            return *problem;
        options.commands.push_back(std::get<const job::Command *>(command));
    }
    return options;
}

// Why the options cannot go together, if they cannot.
std::optional<std::string> combinationProblem(const BatchOptions &o)
{
    bool backupAction = o.listBackups || o.restoreSet;
    if (backupAction
        && (!o.commands.empty() || o.dryRun || o.reportText || o.dateAsTyped
            || (o.listBackups && o.restoreSet)))
        return "--list-backups et --restore vont seuls";
    if ((o.check || o.compact)
        && (!o.commands.empty() || o.dryRun || o.dateAsTyped || backupAction
            || (o.check && o.compact)))
        return "--verifier et --compacter vont seuls (avec --report)";
    if (o.commands.empty() && !backupAction && !o.check && !o.compact)
        return "aucune commande";
    return std::nullopt;
}

int printAlone(const std::string &option, std::ostream &out)
{
    if (option == "--help")
        out << kUsage;
    else if (option == "--version")
        out << "purgeval-batch " << PURGEVAL_VERSION << '\n';
    else
        for (const job::Command &command : commandTable())
            out << command.controlName << '\t' << command.caption << '\n';
    return job::kExitOk;
}

// A run once its options are read and its report's place checked: the start-up, then the one
// action asked for, each giving the run's exit status.
class BatchRun
{
public:
    BatchRun(BatchOptions &options, engine::Engine &engine, const std::optional<ReportFile> &report,
        ProgressLine &progress, std::ostream &out, std::ostream &err)
        : m_options(options), m_engine(engine), m_reportFile(report), m_progress(progress),
          m_out(out), m_err(err)
    {
    }

    int run()
    {
        // From here on the report file, when asked for, is this run's, whatever happens.
        describeRun(m_engine, "purgeval-batch", nullptr);
        if (std::optional<int> ended = startUp())
            return *ended;
        if (m_reportFile)
            if (std::optional<std::string> problem =
                    reportPlaceProblem(*m_reportFile, m_engine, &*m_folders))
                return usage(m_err, *problem);
        if (m_options.listBackups)
            return listBackupSets();
        if (m_options.restoreSet)
            return restore();
        if (m_options.check)
            return check();
        if (m_options.compact)
            return compact();
        return runCommands();
    }

private:
    // What ends the run before or between its commands goes to standard error and into the
    // report.
    void failing(const std::string &text)
    {
        m_err << text << '\n';
        m_engine.report().error = text;
    }

    int finish(int status)
    {
        engine::RunReport &report = m_engine.report();
        report.dryRun = m_options.dryRun;
        report.exitStatus = status;
        if (m_reportFile && !writeReport(*m_reportFile, report.toJson())) {
            m_err << "purgeval-batch : impossible d'écrire le rapport " << *m_options.reportText
                  << '\n';
            if (status == job::kExitOk)
                status = job::kExitError;
        }
        return status;
    }

    // The folders found, and a restore cut short (a kill, a power cut) finished or undone
    // before anything else; the exit status when the run ends there.
    std::optional<int> startUp()
    {
        try {
            m_folders = purgeval::job::startUp(m_engine);
        } catch (const engine::Cancelled &cancelled) {
            failing(cancelled.what());
            return finish(job::kExitError);
        } catch (const std::exception &error) {
            failing(error.what());
            return finish(kExitStartUpFailed);
        }
        if (!m_folders) {
            failing("purgeval-batch : " + job::emptyBaseFolder(m_engine) + " : rien n'est lancé.");
            return finish(kExitNoBaseFolder);
        }
        describeRun(m_engine, "purgeval-batch", &*m_folders);
        try {
            for (const std::string &sentence : recoverRestores(m_engine, *m_folders))
                m_err << sentence << '\n';
        } catch (const std::exception &error) {
            failing(error.what());
            return finish(kExitStartUpFailed);
        }
        return std::nullopt;
    }

    // The backup sets' folders come from the data folder, which may not resolve: an error like
    // a command's, never an abort.
    int listBackupSets()
    {
        try {
            for (const backup::BackupInfo &set : listBackups(m_engine, *m_folders)) {
                m_out << set.name;
                for (std::size_t i = 0; i < set.files.size(); ++i)
                    m_out << (i ? ", " : "\t") << set.files[i].windowsPath;
                m_out << '\n';
            }
        } catch (const std::exception &error) {
            m_err << error.what() << '\n';
            return job::kExitError;
        }
        return job::kExitOk;
    }

    int restore()
    {
        // A set's name names its folder as the disk matches names (its case too on Windows),
        // its accents composed or not.
        try {
            for (const backup::BackupInfo &set : listBackups(m_engine, *m_folders)) {
                if (!workstation::sameFileName(set.name, *m_options.restoreSet))
                    continue;
                m_out << restoreBackup(m_engine, *m_folders, set) << '\n';
                return job::kExitOk;
            }
        } catch (const workstation::Refusal &refusal) {
            m_out << refusal.what() << '\n';
            m_err << "purgeval-batch : restauration refusée, rien n'a été changé : "
                  << oneLine(refusal.what()) << '\n';
            return job::kExitRefused;
        } catch (const std::exception &error) {
            m_err << error.what() << '\n';
            return job::kExitError;
        }
        m_err << "purgeval-batch : sauvegarde introuvable " << *m_options.restoreSet
              << " ; rien n'a été changé (purgeval-batch --list-backups donne les sauvegardes)\n";
        return job::kExitRefused;
    }

    int check()
    {
        std::vector<backup::CheckedFile> files;
        job::CommandResult result = [&] {
            ProgressTicker ticker(m_engine.monitor(), m_progress);
            return runCheck(m_engine, *m_folders, files);
        }();
        if (result.status == job::CommandResult::Status::Completed)
            m_out << checkText(files, "purgeval-batch --restore ");
        else
            m_err << result.error << '\n';
        return finish(m_engine.report().commands.back().exitStatus);
    }

    int compact()
    {
        std::vector<backup::CompactedFile> files;
        job::CommandResult result = [&] {
            ProgressTicker ticker(m_engine.monitor(), m_progress);
            return runCompaction(m_engine, *m_folders, files);
        }();
        if (result.status == job::CommandResult::Status::Completed)
            m_out << compactionText(files, m_engine.report().commands.back().backup.value_or(""));
        else
            m_err << result.error << '\n';
        return finish(m_engine.report().commands.back().exitStatus);
    }

    // A question the window would ask before a command cannot be answered here: unless told to
    // go on, the run is refused before its first command, so that nothing changes.
    void refuseUnansweredQuestion()
    {
        static const job::Command refusedValidation = [] {
            job::Command command = *findCommand("Command2");
            command.job = refuseDateValidation;
            return command;
        }();
        if (m_options.dateAsTyped)
            return;
        for (const job::Command *command : m_options.commands) {
            if (!command->job)
                break; // cmdFin: the commands after it do not run
            if (questionBefore(*command, m_options.dateValidation)) {
                m_options.commands = {&refusedValidation};
                break;
            }
        }
    }

    // Asked to end between two commands: the next one is not begun.
    void reportNotBegun(const job::Command &command)
    {
        engine::CommandReport &notBegun = m_engine.report().begin(std::string(command.controlName));
        notBegun.outcome = "cancelled";
        notBegun.exitStatus = job::kExitError;
        notBegun.error = "La commande « " + std::string(command.caption)
            + " » n'a pas été lancée : arrêt demandé avant elle.";
        notBegun.ended = notBegun.started;
        m_err << command.controlName << " : annulé\n";
    }

    // The run's status once a command ended other than by completing: the commands after it do
    // not run.
    int statusAfter(const job::Command &command, const job::CommandResult &result)
    {
        switch (result.status) {
        case job::CommandResult::Status::Completed:
        case job::CommandResult::Status::Quit:
            break;
        case job::CommandResult::Status::Refused:
            // Its message is on standard output, as the window shows it; the reason for the
            // status goes where every other status gives its own.
            m_err << "purgeval-batch : " << command.controlName
                  << " a refusé de travailler, rien n'a été changé : " << oneLine(result.error)
                  << '\n';
            return job::kExitRefused;
        case job::CommandResult::Status::Cancelled:
            m_err << command.controlName << " : annulé\n" << result.error << '\n';
            return job::kExitError;
        case job::CommandResult::Status::Failed:
            m_err << result.error << '\n';
            return job::kExitError;
        }
        return job::kExitOk;
    }

    int runCommands()
    {
        refuseUnansweredQuestion();
        if (m_options.dryRun) {
            try {
                m_engine.startDryRun();
            } catch (const std::exception &error) {
                failing(error.what());
                return finish(job::kExitError);
            }
        }
        BatchUi ui(
            m_out, m_progress, m_options.nbPatients, m_options.dateValidation, m_options.dryRun);
        job::JobContext job(ui, m_engine, *m_folders);
        for (const job::Command *command : m_options.commands) {
            if (m_engine.monitor().stopRequested() && command->job) {
                reportNotBegun(*command);
                return finish(job::kExitError);
            }
            job::CommandResult result = [&] {
                ProgressTicker ticker(m_engine.monitor(), m_progress);
                return job::runCommand(*command, job);
            }();
            if (result.status != job::CommandResult::Status::Completed)
                return finish(statusAfter(*command, result));
        }
        return finish(job::kExitOk);
    }

    BatchOptions &m_options;
    engine::Engine &m_engine;
    const std::optional<ReportFile> &m_reportFile;
    ProgressLine &m_progress;
    std::ostream &m_out;
    std::ostream &m_err;
    std::optional<job::Folders> m_folders;
};

} // namespace

int runBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
    const std::filesystem::path &prefix, bool terminal)
{
    std::variant<BatchOptions, std::string> read = readArguments(args);
    if (auto *problem = std::get_if<std::string>(&read))
        return usage(err, *problem);
    BatchOptions &options = std::get<BatchOptions>(read);
    if (!options.alone.empty())
        return printAlone(options.alone, out);
    if (std::optional<std::string> problem = combinationProblem(options))
        return usage(err, *problem);

    engine::Engine engine(prefix);
    // The report's place is checked before anything runs: a report takes the place of nothing
    // but a report, and a place it cannot be written to is known at once, not after the run.
    std::optional<ReportFile> reportFile;
    if (options.reportText) {
        std::variant<ReportFile, std::string> found = reportFileFor(*options.reportText);
        if (auto *problem = std::get_if<std::string>(&found))
            return usage(err, *problem);
        reportFile = std::get<ReportFile>(found);
        if (std::optional<std::string> problem = reportPlaceProblem(*reportFile, engine, nullptr))
            return usage(err, *problem);
    }
    InterruptCancels interrupt(engine.monitor());
    ProgressLine progress(err, terminal);
    return BatchRun(options, engine, reportFile, progress, out, err).run();
}

} // namespace purgeval::app
