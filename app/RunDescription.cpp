#include "app/RunDescription.h"

#include "workstation/TextPath.h"

#include <exception>

namespace purgeval::app {

void describeRun(engine::Engine &engine, std::string_view program, const job::Folders *folders)
{
    engine::RunReport &report = engine.report();
    report.program = program;
    report.version = PURGEVAL_VERSION;
    report.prefix = workstation::utf8FromPath(engine.prefix());
    if (folders) {
        report.dataFolder = folders->cheminFichiers;
        try { // a data folder that does not resolve is said by the command that meets it
            report.dataFolderHost =
                workstation::utf8FromPath(engine.resolve(folders->cheminFichiers));
        } catch (const std::exception &) {
        }
    }
}

} // namespace purgeval::app
