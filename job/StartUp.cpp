/*
 * Reads the first record of Chemin into the two folders, within an engine command that is ended on
 * success and abandoned on any exception.
 */
#include "job/StartUp.h"

#include "catalogue/Catalogue.h"
#include "workstation/Error.h"

namespace purgeval {

std::optional<Folders> startUp(data::Engine &engine)
{
    Folders folders;
    try {
        data::Database &paths = engine.openDatabase(std::string(catalogue::kPathDatabase));
        data::RecordSet chemin = paths.openRecordset("select * from Chemin");
        if (!chemin.bof()) {
            folders.cheminRacine = chemin.field("LeChemin").toText();
            folders.cheminFichiers = chemin.field("CheminBase").toText() + "\\Fichiers";
        }
        chemin.close();
        engine.endCommand();
    } catch (...) {
        engine.abandonCommand();
        throw;
    }
    // An empty Chemin table ends here too, since both folders then keep their initial empty text.
    if (folders.cheminRacine.empty())
        return std::nullopt;
    return folders;
}

} // namespace purgeval
