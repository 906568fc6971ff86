/*
 * Reads the practice's folders from the first Chemin record and builds the French texts that
 * explain a failed read or an empty base folder. startUp joins whereStartUpLooked to a workstation
 * error, so the message carries the place searched. A table without records and an empty LeChemin
 * end alike, with no folders returned.
 */
#include "job/StartUp.h"

#include "catalogue/Catalogue.h"
#include "workstation/Error.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <cstdlib>

namespace purgeval::job {

std::optional<Folders> startUp(engine::Engine &engine)
{
    // A dry run killed or cut off left its copies of the practice's files behind.
    engine::removeAbandonedDryRuns();
    Folders folders;
    try {
        engine::Database &paths = engine.openDatabase(std::string(catalogue::kPathDatabase));
        engine::RecordSet chemin = paths.openRecordset("select * from Chemin");
        if (!chemin.bof()) {
            folders.cheminRacine = chemin.field("LeChemin").toText();
            // "D:\\Base\\" and "D:/Base/" name the folder "D:\\Base" names: one separator
            // before "Fichiers", as Windows would show the path.
            std::string base = chemin.field("CheminBase").toText();
            // The empty test comes first because back() needs a character. "D:\\" becomes "D:",
            // which gives "D:\\Fichiers" below.
            while (!base.empty() && (base.back() == '\\' || base.back() == '/'))
                base.pop_back();
            folders.cheminFichiers = base + "\\Fichiers";
        }
        chemin.close();
        // Inside the try, so a failure while ending the command also reaches abandonCommand.
        engine.endCommand();
    } catch (const workstation::Error &error) {
        engine.abandonCommand();
        throw StartUpError(error, whereStartUpLooked(engine));
    } catch (...) {
        // Other exceptions, such as std::bad_alloc, keep their type and gain no text about the
        // place searched.
        engine.abandonCommand();
        throw;
    }
    if (folders.cheminRacine.empty())
        return std::nullopt;
    return folders;
}

std::string whereStartUpLooked(const engine::Engine &engine)
{
    const std::string windowsPath(catalogue::kPathDatabase);
#ifdef _WIN32
    (void)engine; // the path is the machine's own
    return "Base des chemins cherchée en " + windowsPath + ".";
#else
    std::string where = "Base des chemins " + windowsPath + " cherchée dans "
        + workstation::utf8FromPath(engine.resolve(windowsPath)) + " (préfixe Wine "
        + workstation::utf8FromPath(engine.prefix());
    const char *variable = std::getenv("WINEPREFIX");
    // An empty WINEPREFIX counts as unset. The origin is named only when it matches the prefix the
    // engine uses; an engine given some other prefix gets neither wording.
    if (variable && *variable && std::filesystem::path(variable) == engine.prefix())
        where += ", donné par WINEPREFIX).";
    else if ((!variable || !*variable) && engine.prefix() == workstation::winePrefix())
        where += ", celui par défaut : WINEPREFIX n'est pas défini).";
    else
        where += ").";
    return where
        + "\nPour un autre préfixe, lancez le programme avec la variable WINEPREFIX, par "
          "exemple : WINEPREFIX=/srv/cabinet purgeval-batch cmdPurgeval, ou "
          "WINEPREFIX=/srv/cabinet purgeval pour la fenêtre.";
#endif
}

std::string emptyBaseFolder(const engine::Engine &engine)
{
    const std::string windowsPath(catalogue::kPathDatabase);
    // A lower-case clause without a full stop, so it can follow words the caller puts before it.
    return "le dossier de base (LeChemin, au premier enregistrement de la table Chemin de "
        + windowsPath + ", lu dans " + workstation::utf8FromPath(engine.resolve(windowsPath))
        + ") est vide ou absent";
}

} // namespace purgeval::job
