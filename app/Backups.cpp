#include "app/Backups.h"

#include "app/WindowTexts.h"
#include "workstation/Error.h"

#include <new>

namespace purgeval {

std::vector<data::BackupInfo> listBackups(const data::Engine &engine, const Folders &folders)
{
    return data::BackupSet::list(backupRoots(engine, folders));
}

std::vector<std::string> recoverRestores(data::Engine &engine, const Folders &folders)
{
    std::vector<std::filesystem::path> roots;
    try {
        roots = backupRoots(engine, folders);
    } catch (const Error &) {
        // A data folder that does not resolve holds no journal: the command that meets it says
        // why.
        return {};
    }
    std::vector<std::string> said;
    for (const std::filesystem::path &root : roots) {
        std::string sentence = data::BackupSet::recover(engine, root, folders.cheminFichiers);
        if (!sentence.empty())
            said.push_back(std::move(sentence));
    }
    return said;
}

std::string restoreBackup(data::Engine &engine, const Folders &folders, const data::BackupInfo &set)
{
    // A restore cut short in the same folder is ended first, and said.
    std::string text =
        data::BackupSet::recover(engine, set.folder.parent_path(), folders.cheminFichiers);
    if (!text.empty())
        text += " ";
    std::string undo = data::BackupSet::restore(engine, set, folders.cheminFichiers);
    text += "Sauvegarde " + set.name + " restaurée.";
    if (!undo.empty())
        text += " L'état d'avant est gardé dans la sauvegarde " + undo + ".";
    return text;
}

CommandResult restoreAsCommand(
    data::Engine &engine, const Folders &folders, const data::BackupInfo &set, std::string &message)
{
    Monitor &monitor = engine.monitor();
    monitor.begin(std::string(texts::kRestoreCommand));
    monitor.setPlace(set.name);
    CommandResult result;
    try {
        message = restoreBackup(engine, folders, set);
    } catch (const Refusal &refusal) {
        result = {CommandResult::Status::Refused, refusal.what(), {}};
        message = refusal.what();
    } catch (const std::bad_alloc &) {
        result = {CommandResult::Status::Failed, std::string(texts::kOutOfMemory), {}};
    } catch (const std::exception &error) {
        result = {CommandResult::Status::Failed, error.what(), {}};
    }
    monitor.end();
    return result;
}

} // namespace purgeval
