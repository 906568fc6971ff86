#pragma once

// Backups taken before a run writes, and their restore.
//
// A run's backup set is one folder, named by the date, time and control name of the run
// ("2026-12-16_14-03-22_cmdPurgeval"), in the folder "Purgeval-Sauvegardes" beside the folder
// of the files it saves (for the practice files, beside the data folder). Before the run's
// first write to a file, under that file's write lock, a consistent copy of it is taken through
// SQLite's online backup API. The set's marker file names it as Purgeval's, gives its number
// (one above every set present in its folder of backups when it was made), when it was made,
// and lists each saved file with its Windows path. The marker is written before the first copy,
// naming the copy in progress ("En cours"), and lists a copy only once it is whole on disk: a
// copy cut short by a kill is recognised as Purgeval's own, and a later run removes it. A set
// that lists no whole copy yet is not offered for a restore.
//
// Sets go by their number, the order in which they were made: the time of their name and
// marker is shown, never trusted, so that a clock set wrong either way does not reorder them.
// Markers from before numbers come after every numbered set, by their time.
//
// Only marked sets are ever removed, and only the regular files their marker lists, inside the
// set's own folder: a folder of backups keeps its 30 most recent sets, and those that a
// restore's journal names. Nothing else there is ever deleted, and no symbolic link is followed.
// A marker larger than any Purgeval writes (kTextLimit) is not Purgeval's: it is never read past
// that size.
//
// A restore writes only the practice files of the data folder the set belongs to (the eleven
// files of the catalogue, and the DOS import's care-code file when the set is beside it), and
// puts back every file of the set or none, even when it is cut short (a kill, a power cut): see
// restore() and recover().
//
// Invariants of a set (checkInvariants): each of its folders lies in its folder of backups,
// under the set's name or that name and a number; has a number above zero, one above every set
// that its folder of backups held when it was made; and lists each copy once, by a plain name,
// with at least one copy. The first folder, where the report goes, is empty or one of them, and
// empty when the set saved nothing. The exception: a copy discarded whose marker could not be
// rewritten stays listed on disk (whole, or in progress), and its folder stays with the set,
// listing no copy, for the report to go there (a later run removes what is left).
// Of a restore: the set of the state before holds a whole copy of each file that existed and
// is marked whole before the journal is written; the journal is in place, naming that set and
// every file, from before the first practice file changes until every file is back (or back as
// it was); a restore that ends without error has removed it, unless its removal failed.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::engine {
class Database;
class Engine;
class HeldDatabase;
} // namespace purgeval::engine

namespace purgeval::backup {

struct BackupEntry
{
    std::string file; // the copy's name inside the set
    std::string windowsPath; // where it was taken from
};

struct BackupInfo
{
    std::string name;
    std::filesystem::path folder;
    std::vector<BackupEntry> files;
    long long stamp = 0; // when it was made, in nanoseconds since 1970: shown, never trusted
    long long number = 0; // the order it was made in, in its folder of backups (0: none given)
    bool linked = false; // the set's folder is a symbolic link: never restored nor removed

    // What the name tells: the date and time the set was made, as "16/12/2026 14:03:22", and
    // the control name of the run that made it ("Restauration" for the files saved before a
    // restore). A name not of that form gives "" and the whole name.
    std::string when() const;
    std::string command() const;
};

class BackupSet
{
public:
    static constexpr std::string_view kFolder = "Purgeval-Sauvegardes";
    static constexpr std::string_view kMarker = "Purgeval-Sauvegarde.txt";
    static constexpr std::string_view kMarkerTitle = "Jeu de sauvegarde de Purgeval";
    static constexpr std::string_view kInProgress = "En cours";
    static constexpr std::size_t kKept = 30;
    // The largest marker or restore journal Purgeval reads: larger than any it writes.
    static constexpr std::size_t kTextLimit = 64 * 1024;
    // A restore's journal, in the folder of backups of the set restored, from before the first
    // practice file changes to after the last.
    static constexpr std::string_view kJournal = "Purgeval-Restauration.txt";
    static constexpr std::string_view kJournalTitle = "Journal de restauration de Purgeval";
    // The report of the run, kept in the set's folder beside the data folder.
    static constexpr std::string_view kReport = "Purgeval-Rapport.json";

    // A set named after the time and the control name; nothing is made on disk yet. Windows
    // paths found in markers are resolved in prefix.
    BackupSet(std::chrono::system_clock::time_point when, std::string_view controlName,
        std::filesystem::path prefix = {});

    // A set folder that pruning leaves alone (the one restored). A run's own sets are the most
    // recent of their folder of backups by their number: pruning keeps them.
    void spare(const std::filesystem::path &folder) { m_spared.push_back(folder); }

    // Adds a copy of database, whose write lock the caller holds. The first copy into a
    // folder of backups makes the set's folder there, removes the copies that runs killed
    // there left and, once the copy is whole on disk and marked, prunes that folder's older
    // sets.
    void add(engine::Database &database);
    // The same for a file held whole by the caller (the compaction's), at file on this machine
    // and windowsPath.
    void add(const engine::HeldDatabase &held, const std::filesystem::path &file,
        const std::string &windowsPath);
    // Removes the copy of database's file, which the run did not change after all; the set's
    // folder goes with its last copy.
    void discard(const engine::Database &database);

    const std::string &name() const { return m_name; }
    bool empty() const { return m_folders.empty(); }
    // The set's first folder (where its report goes), empty while nothing is saved.
    const std::filesystem::path &folder() const { return m_first; }

    // Where the backups of a database file go: "Purgeval-Sauvegardes" in the parent of the
    // file's folder.
    static std::filesystem::path rootOf(const std::filesystem::path &databaseFile);
    // The sets of a folder of backups that can be restored (marked, with at least one whole
    // copy), most recent first by their number.
    static std::vector<BackupInfo> list(const std::filesystem::path &root);
    // The sets of several folders of backups together: numbered sets first, by number (each
    // folder numbers its own sets), then the others by their time.
    static std::vector<BackupInfo> list(const std::vector<std::filesystem::path> &roots);
    // Removes the marked sets of root past the kept most recent ones.
    static void prune(const std::filesystem::path &root, std::size_t kept = kKept);

    // Puts back every file of set into the data folder dataFolder (a Windows path), or none.
    // The set is checked whole first: a marker line that is not Purgeval's, a copy that does
    // not go back to a practice file of the data folder beside the set (or to the DOS import's
    // care-code file beside it), a file named twice, a copy missing or damaged (SQLite's
    // quick_check), a marker larger than kTextLimit, or a set folder that is a symbolic link
    // make it a Refusal, with nothing written. Then every file is locked, readers kept out (an
    // Error naming the file when another program holds it, nothing written), the current files
    // are saved into a new set ("Restauration"), marked unfinished until its last copy is whole,
    // and the restore's journal (kJournal) names the set, that new set and every file, durable
    // on disk before the first practice file changes. The copies go back, then the journal goes.
    // When one fails, the files already put back get their saved state again, and the Error
    // lists the files left in each state, as the files themselves show; when one could not get
    // its state back, the journal stays for the next start (recover). A journal left by a
    // restore cut short is recovered first. Gives the name of the new set ("" when none of the
    // files existed).
    static std::string restore(
        engine::Engine &engine, const BackupInfo &set, const std::string &dataFolder);

    // Ends a restore cut short in the folder of backups root, as the next start of either
    // program does before anything else: with every file of the journal already as in the set,
    // the restore is finished; otherwise it is undone (each file replaced gets its saved state
    // back, each file it created goes). Gives one French sentence that says which and why, or
    // "" when root holds no journal. A journal that is not Purgeval's, names files outside the
    // set or sets that do not hold them, or a file that has changed since in another way, is
    // left as it is and said so, nothing changed. Throws Error when a file cannot be locked or
    // put back (the journal stays, for the next start).
    static std::string recover(
        engine::Engine &engine, const std::filesystem::path &root, const std::string &dataFolder);

    // For the tests: called at each step of a restore and of its recovery, before the step (the
    // lock taken, each copy, each write, sync, rename and removal of the journal, each file put
    // back), with its name; the journal's own writes and syncs are named "journal : ...". A
    // test stops the process there, or throws Error to fail that write or sync.
    static void setStepHook(std::function<void(std::string_view step)> hook);
    // For the tests: the SQLite VFS through which a restore writes the files it puts back
    // (nullptr, the default, for the system's).
    static void setRestoreVfs(const char *vfs);

private:
    struct Folder
    {
        std::filesystem::path path;
        std::vector<BackupEntry> files;
        long long number = 0;
        bool markerBehind = false; // a discard's marker could not be written: the disk lists more
    };
    void checkInvariants() const;
    void writeMarker(const Folder &folder, const BackupEntry *inProgress = nullptr) const;
    // Marks every folder of the set whole (a restore's set of the state before), or removes
    // them all (that restore did not happen).
    void finish();
    void abandon();
    // Adds the copy that copy makes of the file at file, whose lock the caller holds.
    void addCopy(const std::filesystem::path &file, const std::string &windowsPath,
        const std::function<void(const std::filesystem::path &)> &copy);
    using Folders = std::map<std::filesystem::path, Folder>; // by folder of backups
    void removeCopy(Folders::iterator found, const std::string &file);

    std::string m_name;
    long long m_stamp = 0;
    bool m_unfinished = false; // marked unfinished until finish()
    std::filesystem::path m_prefix;
    std::vector<std::filesystem::path> m_spared;
    std::filesystem::path m_first; // the folder of the first copy, where the report goes
    Folders m_folders;
};

} // namespace purgeval::backup
