#pragma once

// Backups taken before a run writes, and their restore.
//
// A run's backup set is one folder, named by the date, time and control name of the run
// ("2026-12-16_14-03-22_cmdPurgeval"), in the folder "Purgeval-Sauvegardes" beside the folder
// of the files it saves (for the practice files, beside the data folder). Before the run's
// first write to a file, under that file's write lock, a consistent copy of it is taken through
// SQLite's online backup API. The set's marker file names it as Purgeval's and lists each saved
// file with its Windows path, so that a restore knows where it goes back.
//
// Only marked sets are ever removed, and only the files their marker lists: a folder of
// backups keeps the 30 most recent sets. Nothing else there is ever deleted.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::data {

class Database;
class Engine;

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
    long long stamp = 0; // when it was made, in nanoseconds since 1970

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
    static constexpr std::size_t kKept = 30;

    // A set named after the time and the control name; nothing is made on disk yet.
    BackupSet(std::chrono::system_clock::time_point when, std::string_view controlName);

    // Adds a copy of database, whose write lock the caller holds. The first copy into a
    // folder of backups makes the set's folder there and, once the copy is whole on disk and
    // marked, prunes that folder's older sets.
    void add(Database &database);

    const std::string &name() const { return m_name; }
    bool empty() const { return m_folders.empty(); }

    // Where the backups of a database file go: "Purgeval-Sauvegardes" in the parent of the
    // file's folder.
    static std::filesystem::path rootOf(const std::filesystem::path &databaseFile);
    // The marked sets of a folder of backups, most recent first.
    static std::vector<BackupInfo> list(const std::filesystem::path &root);
    // The marked sets of several folders of backups together, most recent first.
    static std::vector<BackupInfo> list(const std::vector<std::filesystem::path> &roots);
    // Removes the marked sets of root past the kept most recent ones.
    static void prune(const std::filesystem::path &root, std::size_t kept = kKept);
    // Puts back every file of set, each under its write lock. Before changing anything it takes
    // every file's write lock (an Error naming the file when another program holds it) and
    // backs the current files up into a new set, whose name it returns, so that the restore
    // can itself be undone.
    static std::string restore(Engine &engine, const BackupInfo &set);

private:
    struct Folder
    {
        std::filesystem::path path;
        std::vector<BackupEntry> files;
    };
    void writeMarker(const Folder &folder) const;

    std::string m_name;
    long long m_stamp = 0;
    std::filesystem::path m_spared; // a set that pruning leaves alone (the one restored)
    std::map<std::filesystem::path, Folder> m_folders; // by folder of backups
};

} // namespace purgeval::data
