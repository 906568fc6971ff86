#include "app/BatchRunner.h"

#include "app/CommandTable.h"
#include "app/StartUp.h"
#include "data/Error.h"
#include "data/WindowsPath.h"

#include <ostream>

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
    for (const Command *command : commands) {
        CommandResult result = runCommand(*command, job);
        switch (result.status) {
        case CommandResult::Status::Completed:
            break;
        case CommandResult::Status::Quit:
            return kExitOk;
        case CommandResult::Status::Refused:
            return kExitRefused;
        case CommandResult::Status::Failed:
            err << result.error << '\n';
            return kExitError;
        }
    }
    return kExitOk;
}

} // namespace purgeval
