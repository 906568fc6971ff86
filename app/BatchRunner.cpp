#include "app/BatchRunner.h"

#include "app/CommandTable.h"
#include "app/StartUp.h"
#include "data/Error.h"
#include "data/WindowsPath.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <thread>
#include <unistd.h>

namespace purgeval {

namespace {

const char *const kUsage =
    "Usage : purgeval-batch [--nb-patients TEXTE] [--date-validation TEXTE] COMMANDE...\n"
    "        purgeval-batch --list | --help | --version\n"
    "COMMANDE est le nom d'un bouton de la fenêtre (purgeval-batch --list les donne).\n";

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
        if (arg == "--nb-patients" || arg == "--date-validation") {
            if (i + 1 >= args.size()) {
                err << "purgeval-batch : l'option " << arg << " attend un texte\n" << kUsage;
                return kExitUsage;
            }
            (arg == "--nb-patients" ? nbPatients : dateValidation) = args[++i];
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
    if (commands.empty()) {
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

    BatchUi ui(out, nbPatients, dateValidation);
    JobContext job(ui, engine, *folders);
    InterruptCancels interrupt(engine.monitor());
    for (const Command *command : commands) {
        CommandResult result = [&] {
            ProgressLine progress(engine.monitor());
            return runCommand(*command, job);
        }();
        switch (result.status) {
        case CommandResult::Status::Completed:
            break;
        case CommandResult::Status::Quit:
            return kExitOk;
        case CommandResult::Status::Refused:
            return kExitRefused;
        case CommandResult::Status::Cancelled:
            err << command->controlName << " : annulé\n";
            return kExitError;
        case CommandResult::Status::Failed:
            err << result.error << '\n';
            return kExitError;
        }
    }
    return kExitOk;
}

} // namespace purgeval
