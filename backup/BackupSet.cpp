#include "backup/BackupSet.h"

#include "catalogue/Catalogue.h"
#include "engine/Database.h"
#include "engine/DatabaseCopy.h"
#include "engine/Engine.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace purgeval::data {

namespace {

namespace fs = std::filesystem;

// The set folders this program made: a run never prunes its own sets, whatever their time.
std::mutex g_madeMutex;
std::vector<fs::path> g_made;

// The marker's line giving when the set was made, finer than its name: two runs within a second
// still come in their order.
constexpr std::string_view kStampKey = "Horodatage";

// Makes what was written to a file, or the entries of a folder, durable before the caller goes
// on (the marker before its rename). On Windows a folder's entries need no sync of their own.
void syncToDisk(const fs::path &path, const std::string &windowsPath, bool folder = false)
{
#ifdef _WIN32
    if (folder)
        return;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool synced = handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
#else
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
#endif
    if (!synced)
        throw Error("La sauvegarde n'a pas pu être écrite").inFile(windowsPath);
}

std::string fileNameOf(const std::string &windowsPath)
{
    return windowsPath.substr(windowsPath.find_last_of("\\:") + 1);
}

// A name read from a marker is used inside the set's folder only.
bool plainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".."
        && name.find_first_of("/\\") == std::string::npos;
}

// A regular file itself, not through a symbolic link.
bool regularFile(const fs::path &path)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// A file of a set's folder by the name its marker gives (UTF-8, as every marker's text).
fs::path inSet(const fs::path &folder, const std::string &name)
{
    return folder / pathFromUtf8(name);
}

// Markers are written with LF line ends whichever system writes them, so that a build for the
// other system reads the sets of the same practice; a line read drops the CR of a marker that
// an editor or a copy on Windows gave CR LF line ends.
bool readMarkerLine(std::istream &in, std::string &line)
{
    if (!std::getline(in, line))
        return false;
    if (line.ends_with('\r'))
        line.pop_back();
    return true;
}

fs::path temporaryMarker(const fs::path &folder)
{
    return folder / (std::string(BackupSet::kMarker) + ".tmp");
}

// "2026-12-16_14-03-22_" at the start of a set's name: the date and time it was made.
bool datedName(std::string_view name)
{
    constexpr std::string_view kForm = "dddd-dd-dd_dd-dd-dd_";
    if (name.size() <= kForm.size())
        return false;
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (kForm[i] == 'd' ? name[i] < '0' || name[i] > '9' : name[i] != kForm[i])
            return false;
    return true;
}

struct Marker
{
    BackupInfo info;
    std::optional<BackupEntry> inProgress; // a copy being made, or cut short
};

// A marker as listing reads it: lines it does not know are passed over (a restore is stricter).
std::optional<Marker> readMarker(const fs::path &folder)
{
    std::ifstream file(folder / BackupSet::kMarker, std::ios::binary);
    std::string line;
    if (!file || !readMarkerLine(file, line) || line != BackupSet::kMarkerTitle)
        return std::nullopt;
    Marker marker;
    marker.info.name = utf8FromPath(folder.filename());
    marker.info.folder = folder;
    while (readMarkerLine(file, line)) {
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string key = line.substr(0, tab), rest = line.substr(tab + 1);
        if (key == kStampKey) {
            marker.info.stamp = std::strtoll(rest.c_str(), nullptr, 10);
        } else if (key == BackupSet::kInProgress) {
            std::size_t second = rest.find('\t');
            if (second != std::string::npos && plainName(rest.substr(0, second)))
                marker.inProgress = BackupEntry {rest.substr(0, second), rest.substr(second + 1)};
        } else if (plainName(key) && !rest.empty()) {
            marker.info.files.push_back({key, rest});
        }
    }
    return marker;
}

// Writes a set's marker beside it, then puts it in place, each step whole on disk before the
// next: the copies it lists, then itself before its rename, and in place before the caller
// goes on (before the copy it names in progress, before the run writes).
void writeMarkerFile(const fs::path &folder, long long stamp, const std::vector<BackupEntry> &files,
    const BackupEntry *inProgress)
{
    fs::path temporary = temporaryMarker(folder);
    {
        std::ofstream marker(temporary, std::ios::binary | std::ios::trunc);
        marker << BackupSet::kMarkerTitle << '\n' << kStampKey << '\t' << stamp << '\n';
        for (const BackupEntry &entry : files)
            marker << entry.file << '\t' << entry.windowsPath << '\n';
        if (inProgress)
            marker << BackupSet::kInProgress << '\t' << inProgress->file << '\t'
                   << inProgress->windowsPath << '\n';
        if (!marker.flush())
            throw Error("La sauvegarde n'a pas pu être écrite").inFile(utf8FromPath(folder));
    }
    const std::string shown = utf8FromPath(folder);
    syncToDisk(folder, shown, true);
    syncToDisk(temporary, shown);
    std::error_code ec;
    fs::rename(temporary, folder / BackupSet::kMarker, ec);
    if (ec)
        throw Error("La sauvegarde n'a pas pu être écrite").inFile(shown);
    syncToDisk(folder, shown, true);
}

// Removes a set: the regular files its marker lists inside its folder, the marker, then the
// folder when nothing else is left in it.
void removeSet(const fs::path &folder, const std::vector<BackupEntry> &files)
{
    std::error_code ec;
    for (const BackupEntry &entry : files)
        if (plainName(entry.file) && regularFile(inSet(folder, entry.file)))
            fs::remove(inSet(folder, entry.file), ec);
    if (regularFile(folder / BackupSet::kReport))
        fs::remove(folder / BackupSet::kReport, ec);
    if (regularFile(temporaryMarker(folder)))
        fs::remove(temporaryMarker(folder), ec);
    if (regularFile(folder / BackupSet::kMarker))
        fs::remove(folder / BackupSet::kMarker, ec);
    fs::remove(folder, ec); // only when nothing else is left in it
}

bool startsWithTitle(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    return in && readMarkerLine(in, line) && line == BackupSet::kMarkerTitle;
}

// Whether a copy named in progress was cut short: no run is making it. A run makes a copy only
// while it holds the write lock of the file copied (held: the file whose lock the caller
// holds), so a file whose write lock is free, or gone, is being copied by no one.
bool abandoned(const fs::path &source, const fs::path &held)
{
    std::error_code ec;
    if (!held.empty() && fs::equivalent(source, held, ec))
        return true;
    if (!fs::exists(source, ec))
        return !ec;
    return writeLockFree(source);
}

// Removes what runs killed while making a set in root left there, and only that: a copy its
// marker names in progress that no run is making (with the set, when it lists nothing else),
// and a dated folder that holds nothing but, maybe, the temporary marker of its first marking.
void removeLeftovers(const fs::path &root, const fs::path &prefix, const fs::path &held)
{
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(root, ec)) {
        std::error_code kind;
        if (entry.is_symlink(kind) || !entry.is_directory(kind))
            continue;
        const fs::path &folder = entry.path();
        std::optional<Marker> marker = readMarker(folder);
        if (!marker) {
            if (!datedName(utf8FromPath(folder.filename())))
                continue;
            bool ours = true;
            for (const fs::directory_entry &inside : fs::directory_iterator(folder, kind))
                ours = ours && inside.path() == temporaryMarker(folder)
                    && regularFile(inside.path()) && startsWithTitle(inside.path());
            if (ours && !kind)
                removeSet(folder, {});
            continue;
        }
        if (!marker->inProgress)
            continue;
#ifndef _WIN32
        // Without a prefix the marker's Windows paths name no file of this machine (on
        // Windows an empty prefix is the machine's own paths).
        if (prefix.empty())
            continue;
#endif
        fs::path source;
        try {
            source = mapWindowsPath(marker->inProgress->windowsPath, prefix);
        } catch (const Error &) {
            continue;
        }
        if (!abandoned(source, held))
            continue;
        if (marker->info.files.empty()) {
            removeSet(folder, {*marker->inProgress});
            continue;
        }
        // The complete copies stay: the marker lists them alone, then the cut copy goes.
        try {
            writeMarkerFile(folder, marker->info.stamp, marker->info.files, nullptr);
        } catch (const Error &) {
            continue;
        }
        if (regularFile(inSet(folder, marker->inProgress->file)))
            fs::remove(inSet(folder, marker->inProgress->file), kind);
    }
}

void pruneExcept(const fs::path &root, std::size_t kept, const std::vector<fs::path> &spared)
{
    std::vector<BackupInfo> sets = BackupSet::list(root);
    std::error_code ec;
    for (std::size_t i = kept; i < sets.size(); ++i) {
        if (sets[i].linked
            || std::any_of(spared.begin(), spared.end(),
                [&](const fs::path &folder) { return fs::equivalent(folder, sets[i].folder, ec); }))
            continue;
        removeSet(sets[i].folder, sets[i].files);
    }
}

} // namespace

std::string BackupInfo::when() const
{
    if (!datedName(name))
        return {};
    // dd/mm/yyyy hh:mm:ss
    return name.substr(8, 2) + "/" + name.substr(5, 2) + "/" + name.substr(0, 4) + " "
        + name.substr(11, 2) + ":" + name.substr(14, 2) + ":" + name.substr(17, 2);
}

std::string BackupInfo::command() const
{
    if (!datedName(name))
        return name;
    std::string control = name.substr(20);
    // A second set made in the same second by the same command is named "...-2".
    std::size_t dash = control.find_last_of('-');
    if (dash != std::string::npos && dash + 1 < control.size()
        && control.find_first_not_of("0123456789", dash + 1) == std::string::npos)
        control.erase(dash);
    return control;
}

BackupSet::BackupSet(
    std::chrono::system_clock::time_point when, std::string_view controlName, fs::path prefix)
    : m_prefix(std::move(prefix))
{
    m_stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const std::tm local = regional::localTime(std::chrono::system_clock::to_time_t(when));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S_", &local);
    m_name = stamp + std::string(controlName);
}

fs::path BackupSet::rootOf(const fs::path &databaseFile)
{
    fs::path folder = databaseFile.parent_path();
    fs::path parent = folder.parent_path();
    // A file at the top of a drive keeps its backups beside it.
    if (parent.empty() || utf8FromPath(folder.filename()).ends_with(':'))
        parent = folder;
    return parent / kFolder;
}

void BackupSet::writeMarker(const Folder &folder, const BackupEntry *inProgress) const
{
    writeMarkerFile(folder.path, m_stamp, folder.files, inProgress);
}

void BackupSet::add(Database &database)
{
    // Read through a connection of its own: the caller's holds the write lock (RESERVED), so
    // the file cannot change while it is read, and a connection in a transaction cannot be the
    // source of a backup.
    addCopy(database.file(), database.windowsPath(), [&](const fs::path &target) {
        copyDatabaseFile(database.file(), target, database.windowsPath());
    });
}

void BackupSet::add(const HeldDatabase &held, const fs::path &file, const std::string &windowsPath)
{
    addCopy(file, windowsPath, [&](const fs::path &target) { held.copyTo(target); });
}

void BackupSet::addCopy(const fs::path &file, const std::string &windowsPath,
    const std::function<void(const fs::path &)> &copy)
{
    fs::path root = rootOf(file);
    auto found = m_folders.find(root);
    bool made = found == m_folders.end();
    if (made) {
        std::error_code ec;
        fs::create_directories(root, ec);
        removeLeftovers(root, m_prefix, file);
        Folder folder;
        folder.path = inSet(root, m_name);
        for (int n = 2; fs::exists(fs::symlink_status(folder.path, ec)); ++n)
            folder.path = inSet(root, m_name + "-" + std::to_string(n));
        if (!fs::create_directory(folder.path, ec))
            throw Error("Le dossier de sauvegarde n'a pas pu être créé").inFile(windowsPath);
        if (m_folders.empty()) {
            m_name = utf8FromPath(folder.path.filename());
            m_first = folder.path;
        }
        {
            std::lock_guard lock(g_madeMutex);
            g_made.push_back(folder.path);
        }
        found = m_folders.emplace(root, std::move(folder)).first;
    }
    Folder &folder = found->second;
    std::string name = fileNameOf(windowsPath);
    std::string stem = utf8FromPath(pathFromUtf8(name).stem()),
                extension = utf8FromPath(pathFromUtf8(name).extension());
    for (int n = 2; std::any_of(folder.files.begin(), folder.files.end(),
             [&](const BackupEntry &entry) { return entry.file == name; });
         ++n)
        name = stem + " (" + std::to_string(n) + ")" + extension;
    BackupEntry entry {name, windowsPath};
    try {
        // Marked first, naming the copy in progress: a copy that a kill cuts short is
        // recognised as Purgeval's own. A copy is listed only once it is whole on disk, so a
        // cut copy is never restored.
        writeMarker(folder, &entry);
        copy(inSet(folder.path, name));
        folder.files.push_back(entry);
        writeMarker(folder);
    } catch (...) {
        // What this call made, and only that, goes: the incomplete copy, the new set.
        std::erase_if(folder.files, [&](const BackupEntry &e) { return e.file == name; });
        try {
            removeCopy(found, name);
        } catch (const Error &) {
            // The marker in place names the copy in progress: a later run removes it.
        }
        throw;
    }
    if (made) {
        std::vector<fs::path> spared = m_spared;
        {
            std::lock_guard lock(g_madeMutex);
            spared.insert(spared.end(), g_made.begin(), g_made.end());
        }
        pruneExcept(root, kKept, spared);
    }
}

// Takes the copy named file out of the set, once off the folder's list: the copy goes, and the
// set's folder with its last copy; otherwise the marker lists the copies left.
void BackupSet::removeCopy(Folders::iterator found, const std::string &file)
{
    Folder &folder = found->second;
    std::error_code ec;
    if (regularFile(inSet(folder.path, file)))
        fs::remove(inSet(folder.path, file), ec);
    if (folder.files.empty()) {
        if (m_first == folder.path)
            m_first.clear();
        removeSet(folder.path, {});
        m_folders.erase(found);
    } else {
        writeMarker(folder);
    }
}

void BackupSet::discard(const Database &database)
{
    auto found = m_folders.find(rootOf(database.file()));
    if (found == m_folders.end())
        return;
    Folder &folder = found->second;
    auto entry = std::find_if(folder.files.begin(), folder.files.end(),
        [&](const BackupEntry &e) { return e.windowsPath == database.windowsPath(); });
    if (entry == folder.files.end())
        return;
    BackupEntry removed = *entry;
    folder.files.erase(entry);
    // Named in progress while it goes, so that a kill leaves a set a later run recognises.
    try {
        writeMarker(folder, &removed);
        removeCopy(found, removed.file);
    } catch (const Error &) {
        // Left for a later run, which removes a copy named in progress.
    }
}

std::vector<BackupInfo> BackupSet::list(const fs::path &root)
{
    return list(std::vector<fs::path> {root});
}

std::vector<BackupInfo> BackupSet::list(const std::vector<fs::path> &roots)
{
    std::vector<BackupInfo> sets;
    for (const fs::path &root : roots) {
        std::error_code ec;
        for (const fs::directory_entry &entry : fs::directory_iterator(root, ec)) {
            std::error_code kind;
            if (!entry.is_directory(kind))
                continue;
            if (std::optional<Marker> marker = readMarker(entry.path())) {
                marker->info.linked = entry.is_symlink(kind);
                sets.push_back(std::move(marker->info));
            }
        }
    }
    // By the time the marker gives: a name tells the time of a clock that may have been wrong.
    std::sort(sets.begin(), sets.end(), [](const BackupInfo &a, const BackupInfo &b) {
        if (a.stamp != b.stamp)
            return a.stamp > b.stamp;
        return a.name > b.name;
    });
    return sets;
}

void BackupSet::prune(const fs::path &root, std::size_t kept)
{
    pruneExcept(root, kept, {});
}

namespace {

struct Target
{
    BackupEntry entry; // as the set lists it
    fs::path file; // the practice file it goes back to
    bool existed = false;
    std::unique_ptr<HeldDatabase> held;
    fs::path saved; // its copy in the set of the state before
};

std::string shown(std::string line)
{
    std::replace(line.begin(), line.end(), '\t', ' ');
    return line;
}

// The files set puts back, checked whole (see BackupSet::restore).
std::vector<Target> checkSet(Engine &engine, const BackupInfo &set, const std::string &dataFolder)
{
    auto refuse = [&](const std::string &why) {
        throw Refusal("Sauvegarde " + set.name + " refusée, rien n'a été restauré : " + why + ".");
    };
    std::error_code ec;
    if (set.linked || fs::is_symlink(fs::symlink_status(set.folder, ec)))
        refuse("son dossier " + utf8FromPath(set.folder) + " est un lien symbolique");

    // Where a copy of this folder of backups may go back: the practice files of the data
    // folder whose backups are kept there, and the DOS import's care-code file likewise.
    struct Place
    {
        std::string windowsPath;
        fs::path file;
    };
    std::vector<Place> places;
    fs::path root = fs::weakly_canonical(set.folder.parent_path(), ec);
    auto allow = [&](const std::string &windowsPath) {
        fs::path file = engine.resolve(windowsPath);
        std::error_code same;
        if (fs::weakly_canonical(BackupSet::rootOf(file), same) == root)
            places.push_back({windowsPath, file});
    };
    for (const catalogue::File &file : catalogue::practiceFiles())
        allow(dataFolder + "\\" + file.name);
    allow(std::string(catalogue::kDosFisoinDatabase));

    std::ifstream marker(set.folder / BackupSet::kMarker, std::ios::binary);
    if (!marker)
        refuse("son fichier " + std::string(BackupSet::kMarker) + " manque");
    std::vector<Target> targets;
    std::string line;
    bool stamp = false, inProgress = false;
    for (int number = 1; readMarkerLine(marker, line); ++number) {
        auto refuseLine = [&](const std::string &why) {
            refuse("la ligne " + std::to_string(number) + " de " + std::string(BackupSet::kMarker)
                + " (« " + shown(line) + " ») " + why);
        };
        if (number == 1) {
            if (line != BackupSet::kMarkerTitle)
                refuseLine("n'est pas celle d'une sauvegarde de Purgeval");
            continue;
        }
        std::size_t tab = line.find('\t');
        std::string key = line.substr(0, tab);
        std::string rest = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (key == kStampKey && !stamp && !rest.empty()
            && rest.find_first_not_of("0123456789") == std::string::npos) {
            stamp = true;
            continue;
        }
        // A copy cut short is not part of the set: the run that made it never changed its file.
        if (key == BackupSet::kInProgress && !inProgress
            && std::count(rest.begin(), rest.end(), '\t') == 1) {
            inProgress = true;
            continue;
        }
        if (tab == std::string::npos || !plainName(key) || rest.find('\t') != std::string::npos)
            refuseLine("n'est pas une ligne d'une sauvegarde de Purgeval");
        fs::path file;
        try {
            file = engine.resolve(rest);
        } catch (const Error &) {
            refuseLine("ne désigne pas un fichier du dossier de données");
        }
        auto place = std::find_if(
            places.begin(), places.end(), [&](const Place &p) { return p.file == file; });
        if (place == places.end())
            refuseLine("ne désigne pas un fichier du dossier de données");
        // The copy is named after the file, as the set names it ("Fisoin (2).mdb" for a second
        // file of that name).
        std::string name = fileNameOf(place->windowsPath);
        std::string stem = utf8FromPath(pathFromUtf8(name).stem()),
                    extension = utf8FromPath(pathFromUtf8(name).extension());
        bool named = foldCase(key) == foldCase(name)
            || (foldCase(key).starts_with(foldCase(stem + " ("))
                && foldCase(key).ends_with(foldCase(")" + extension)));
        if (!named)
            refuseLine("ne donne pas à la copie le nom de son fichier");
        if (std::any_of(targets.begin(), targets.end(),
                [&](const Target &target) { return target.file == place->file; }))
            refuseLine("nomme un fichier déjà nommé");
        Target target;
        target.entry = {key, rest};
        target.file = place->file;
        targets.push_back(std::move(target));
    }
    if (targets.empty())
        refuse("elle ne contient aucun fichier");
    for (const Target &target : targets) {
        fs::path copy = inSet(set.folder, target.entry.file);
        if (!regularFile(copy))
            refuse("la copie " + target.entry.file + " manque");
        bool whole = passesQuickCheck(copy);
        if (!whole)
            refuse("la copie " + target.entry.file + " est endommagée");
    }
    return targets;
}

// Gives the files of targets up to last their state from before the restore again, and
// removes every file the restore created. Gives the Windows path of the first it could not put
// back ("" when all went back).
std::string putBack(std::vector<Target> &targets, std::size_t last)
{
    std::string failed;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Target &target = targets[i];
        try {
            if (!target.existed) {
                target.held.reset();
                std::error_code ec;
                fs::remove(target.file, ec);
                fs::path journal = target.file;
                journal += "-journal";
                fs::remove(journal, ec);
                if (fs::exists(target.file, ec))
                    throw Error("Suppression impossible").inFile(target.entry.windowsPath);
            } else if (i <= last) {
                target.held->replaceWith(target.saved);
            }
        } catch (const Error &) {
            if (failed.empty())
                failed = target.entry.windowsPath;
        }
    }
    return failed;
}

} // namespace

std::string BackupSet::restore(Engine &engine, const BackupInfo &set, const std::string &dataFolder)
{
    std::vector<Target> targets = checkSet(engine, set, dataFolder);

    // Every file's lock first: a file that another program holds stops the restore before
    // anything is changed. A file that the set brings back where none is any more is created
    // here, and goes again when the restore does not happen.
    struct Created
    {
        std::vector<Target> &targets;
        bool keep = false;
        ~Created()
        {
            if (keep)
                return;
            for (Target &target : targets)
                if (!target.existed && target.held) {
                    target.held.reset();
                    std::error_code ec;
                    fs::remove(target.file, ec);
                }
        }
    } created {targets};
    for (Target &target : targets) {
        std::error_code ec;
        target.existed = fs::exists(target.file, ec);
        target.held = std::make_unique<HeldDatabase>(target.file, target.entry.windowsPath);
    }

    // The state from before, in a set of its own, so that the restore can itself be undone.
    BackupSet undo(std::chrono::system_clock::now(), "Restauration", engine.prefix());
    undo.spare(set.folder);
    for (Target &target : targets) {
        if (!target.existed)
            continue;
        undo.addCopy(target.file, target.entry.windowsPath, [&](const fs::path &copy) {
            target.held->copyTo(copy);
            target.saved = copy;
        });
    }
    created.keep = true;

    for (std::size_t i = 0; i < targets.size(); ++i) {
        Target &target = targets[i];
        try {
            target.held->replaceWith(inSet(set.folder, target.entry.file));
        } catch (const Error &error) {
            std::string failed = putBack(targets, i);
            std::string text = std::string(error.what()) + ". ";
            if (!failed.empty())
                text += "Restauration interrompue : " + failed
                    + " n'a pu reprendre son état d'avant, gardé dans la sauvegarde " + undo.name()
                    + " (à restaurer).";
            else if (undo.empty())
                text += "Aucun fichier n'a été restauré.";
            else
                text += "Aucun fichier n'a été restauré ; leur état d'avant est gardé dans la "
                        "sauvegarde "
                    + undo.name() + ".";
            throw Error(text);
        }
    }
    return undo.empty() ? std::string() : undo.name();
}

} // namespace purgeval::data
