/*
 * Lists backup sets, ends restores that were cut short, and restores a chosen set, composing the
 * French sentences shown to the user. Journal recovery comes before a new restore, both at
 * start-up over the backup roots and again in the set's own root. Errors pass to the caller,
 * except where restoreAsCommand turns them into a command result.
 */
#include "app/Backups.h"

#include "app/WindowTexts.h"
#include "workstation/Error.h"

#include <new>

namespace purgeval::app {

std::vector<backup::BackupInfo> listBackups(
    const engine::Engine &engine, const job::Folders &folders)
{
    return backup::BackupSet::list(job::backupRoots(engine, folders));
}

std::vector<std::string> recoverRestores(engine::Engine &engine, const job::Folders &folders)
{
    std::vector<std::filesystem::path> roots;
    try {
        roots = job::backupRoots(engine, folders);
    } catch (const workstation::Error &) {
        // A data folder that does not resolve holds no journal: the command that meets it says
        // why.
        return {};
    }
    std::vector<std::string> said;
    // Outside the try: a recovery that fails throws to the caller, and the remaining roots are not
    // visited.
    for (const std::filesystem::path &root : roots) {
        std::string sentence = backup::BackupSet::recover(engine, root, folders.cheminFichiers);
        if (!sentence.empty())
            said.push_back(std::move(sentence));
    }
    return said;
}

std::string restoreBackup(
    engine::Engine &engine, const job::Folders &folders, const backup::BackupInfo &set)
{
    // A restore cut short in the same folder is ended first, and said.
    std::string text =
        backup::BackupSet::recover(engine, set.folder.parent_path(), folders.cheminFichiers);
    if (!text.empty())
        text += " ";
    // With a set named A, an undo set named B and nothing recovered, the text reads "Sauvegarde A
    // restaurée. L'état d'avant est gardé dans la sauvegarde B."
    std::string undo = backup::BackupSet::restore(engine, set, folders.cheminFichiers);
    text += "Sauvegarde " + set.name + " restaurée.";
    if (!undo.empty())
        text += " L'état d'avant est gardé dans la sauvegarde " + undo + ".";
    return text;
}

job::CommandResult restoreAsCommand(engine::Engine &engine, const job::Folders &folders,
    const backup::BackupInfo &set, std::string &message)
{
    engine::Monitor &monitor = engine.monitor();
    monitor.begin(std::string(texts::kRestoreCommand));
    monitor.setPlace(set.name);
    job::CommandResult result;
    try {
        message = restoreBackup(engine, folders, set);
    } catch (const workstation::Refusal &refusal) {
        // A refusal fills both result and message; the failures below leave message as the caller
        // passed it.
        result = {job::CommandResult::Status::Refused, refusal.what(), {}};
        message = refusal.what();
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base, which would otherwise take it and give what()
        // instead of this text.
        result = {job::CommandResult::Status::Failed, std::string(texts::kOutOfMemory), {}};
    } catch (const std::exception &error) {
        result = {job::CommandResult::Status::Failed, error.what(), {}};
    }
    // Reached after success and after each handler above, so it pairs with begin.
    monitor.end();
    return result;
}

} // namespace purgeval::app
