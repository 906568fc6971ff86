// purgeval-bench-job: runs commands as purgeval-batch does (same start-up, same engine, the
// command begun and ended as the command frame does), with one difference: no backup is taken
// before a command's first write. The benchmarks time it beside purgeval-batch to tell what the
// backup costs. For benchmarks only: it is not installed.
//
//     purgeval-bench-job [--nb-patients TEXT] [--date-validation TEXT] COMMAND...
//
// Messages go to standard output, one line each; errors to standard error. Exit status 0 when
// every command ran to its end, 1 otherwise, 2 on a usage error.

#include "app/CommandTable.h"
#include "engine/Engine.h"
#include "job/CommandFrame.h"
#include "job/JobContext.h"
#include "job/StartUp.h"
#include "job/Ui.h"
#include "workstation/WindowsPath.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

class PrintingUi : public purgeval::job::Ui
{
public:
    PrintingUi(std::string nbPatients, std::string dateValidation)
        : m_nbPatients(std::move(nbPatients)), m_dateValidation(std::move(dateValidation))
    {
    }
    void setBusy(bool) override { }
    void showMessage(const std::string &text) override { std::cout << text << '\n'; }
    std::string nbPatients() override { return m_nbPatients; }
    std::string dateValidation() override { return m_dateValidation; }

private:
    std::string m_nbPatients;
    std::string m_dateValidation;
};

} // namespace

int main(int argc, char **argv)
{
    using namespace purgeval;
    std::string nbPatients, dateValidation;
    std::vector<const job::Command *> commands;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--nb-patients" || arg == "--date-validation") && i + 1 < argc) {
            (arg == "--nb-patients" ? nbPatients : dateValidation) = argv[++i];
            continue;
        }
        const job::Command *command = app::findCommand(arg);
        if (!command) {
            std::cerr << "purgeval-bench-job: unknown command or option " << arg << '\n';
            return 2;
        }
        commands.push_back(command);
    }
    try {
        engine::Engine engine(workstation::winePrefix());
        std::optional<job::Folders> folders = job::startUp(engine);
        if (!folders)
            return 1;
        PrintingUi ui(nbPatients, dateValidation);
        job::JobContext job(ui, engine, *folders);
        for (const job::Command *command : commands) {
            // The command frame without its backup: the job, then every file committed.
            engine.beginCommand(command->controlName);
            command->job(job);
            engine.endCommand();
            if (!command->closingMessage.empty())
                ui.showMessage(std::string(command->closingMessage));
        }
    } catch (const std::exception &error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
