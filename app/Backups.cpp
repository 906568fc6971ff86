#include "app/Backups.h"

#include "catalogue/Catalogue.h"

namespace purgeval {

std::vector<std::filesystem::path> backupRoots(const data::Engine &engine, const Folders &folders)
{
    std::vector<std::filesystem::path> roots {
        data::BackupSet::rootOf(engine.resolve(folders.cheminFichiers + "\\x")),
        data::BackupSet::rootOf(engine.resolve(std::string(catalogue::kDosFisoinDatabase)))};
    if (roots[1] == roots[0])
        roots.pop_back();
    return roots;
}

std::vector<data::BackupInfo> listBackups(const data::Engine &engine, const Folders &folders)
{
    return data::BackupSet::list(backupRoots(engine, folders));
}

std::string restoreBackup(data::Engine &engine, const data::BackupInfo &set)
{
    std::string undo = data::BackupSet::restore(engine, set);
    std::string text = "Sauvegarde " + set.name + " restaurée.";
    if (!undo.empty())
        text += " L'état d'avant est gardé dans la sauvegarde " + undo + ".";
    return text;
}

} // namespace purgeval
