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
#include <cassert>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace purgeval::backup {

namespace {

namespace fs = std::filesystem;

// The marker's lines giving when the set was made (shown only) and its number (its order).
constexpr std::string_view kStampKey = "Horodatage";
constexpr std::string_view kNumberKey = "Numéro";
// The line of a restore's set of the state before while its copies are being made: not offered
// for a restore, and removed by a later run once its restore is gone.
constexpr std::string_view kUnfinishedKey = "Inachevée";
constexpr std::string_view kUnfinishedLine = "Inachevée\tcopies d'avant une restauration";
// The most sets of one name (its time to the second and its command) in a folder of backups.
constexpr int kSameNames = 1000;

std::function<void(std::string_view)> g_stepHook;

void step(std::string_view name)
{
    if (g_stepHook)
        g_stepHook(name);
}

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
        throw workstation::Error("La sauvegarde n'a pas pu être écrite").inFile(windowsPath);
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
    return folder / workstation::pathFromUtf8(name);
}

// The text of a marker or journal: nothing when it is not a regular file or is larger than any
// the program writes, which is never read past that size.
std::optional<std::string> readSmallFile(const fs::path &file)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(file, ec)))
        return std::nullopt;
    auto size = fs::file_size(file, ec);
    if (ec || size > BackupSet::kTextLimit)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text(BackupSet::kTextLimit + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    if (in.bad())
        return std::nullopt;
    text.resize(std::size_t(in.gcount()));
    if (text.size() > BackupSet::kTextLimit)
        return std::nullopt;
    return text;
}

bool tooLarge(const fs::path &file)
{
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return !ec && size > BackupSet::kTextLimit;
}

// Markers are written with LF line ends whichever system writes them, so that a build for the
// other system reads the sets of the same practice; a line read drops the CR of a marker that
// an editor or a copy on Windows gave CR LF line ends.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.ends_with('\r'))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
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
    bool unfinished = false; // a restore's set of the state before, not whole yet
};

// A marker as listing reads it: lines it does not know are passed over (a restore is stricter).
std::optional<Marker> readMarker(const fs::path &folder)
{
    std::optional<std::string> text = readSmallFile(folder / BackupSet::kMarker);
    if (!text)
        return std::nullopt;
    std::vector<std::string> lines = linesOf(*text);
    if (lines.empty() || lines[0] != BackupSet::kMarkerTitle)
        return std::nullopt;
    Marker marker;
    marker.info.name = workstation::utf8FromPath(folder.filename());
    marker.info.folder = folder;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string key = line.substr(0, tab), rest = line.substr(tab + 1);
        if (key == kStampKey) {
            marker.info.stamp = std::strtoll(rest.c_str(), nullptr, 10);
        } else if (key == kNumberKey) {
            if (!rest.empty() && rest.size() < 18
                && rest.find_first_not_of("0123456789") == std::string::npos)
                marker.info.number = std::strtoll(rest.c_str(), nullptr, 10);
        } else if (key == kUnfinishedKey) {
            marker.unfinished = true;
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

// Whether a marked set can be offered for a restore: one whole copy at least, and not the
// state before a restore still being saved.
bool offered(const Marker &marker)
{
    return !marker.unfinished && !marker.info.files.empty();
}

// Writes a set's marker beside it, then puts it in place, each step whole on disk before the
// next: the copies it lists, then itself before its rename, and in place before the caller
// goes on (before the copy it names in progress, before the run writes).
void writeMarkerFile(const fs::path &folder, long long stamp, long long number, bool unfinished,
    const std::vector<BackupEntry> &files, const BackupEntry *inProgress)
{
    // A marker from before numbers, rewritten, is left without one.
    std::string text = std::string(BackupSet::kMarkerTitle) + "\n";
    if (number > 0)
        text += std::string(kNumberKey) + "\t" + std::to_string(number) + "\n";
    text += std::string(kStampKey) + "\t" + std::to_string(stamp) + "\n";
    if (unfinished)
        text += std::string(kUnfinishedLine) + "\n";
    for (const BackupEntry &entry : files)
        text += entry.file + "\t" + entry.windowsPath + "\n";
    if (inProgress)
        text += std::string(BackupSet::kInProgress) + "\t" + inProgress->file + "\t"
            + inProgress->windowsPath + "\n";
    const std::string shown = workstation::utf8FromPath(folder);
    // Never a marker that the program itself would not read back.
    if (text.size() > BackupSet::kTextLimit)
        throw workstation::Error("La sauvegarde n'a pas pu être écrite (chemins trop longs)")
            .inFile(shown);
    fs::path temporary = temporaryMarker(folder);
    {
        std::ofstream marker(temporary, std::ios::binary | std::ios::trunc);
        marker << text;
        if (!marker.flush())
            throw workstation::Error("La sauvegarde n'a pas pu être écrite").inFile(shown);
    }
    syncToDisk(folder, shown, true);
    syncToDisk(temporary, shown);
    std::error_code ec;
    fs::rename(temporary, folder / BackupSet::kMarker, ec);
    if (ec)
        throw workstation::Error("La sauvegarde n'a pas pu être écrite").inFile(shown);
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
    std::optional<std::string> text = readSmallFile(file);
    return text && !linesOf(*text).empty() && linesOf(*text).front() == BackupSet::kMarkerTitle;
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
    return engine::writeLockFree(source);
}

// Removes what runs killed while making a set in root left there, and only that: a copy its
// marker names in progress that no run is making (with the set, when it lists nothing else),
// and a dated folder that holds nothing but, maybe, the temporary marker of its first marking.
void removeLeftovers(const fs::path &root, const fs::path &prefix, const fs::path &held)
{
    std::error_code ec;
    for (const fs::directory_entry &entry : workstation::folderEntries(root, ec)) {
        std::error_code kind;
        if (entry.is_symlink(kind) || !entry.is_directory(kind))
            continue;
        const fs::path &folder = entry.path();
        std::optional<Marker> marker = readMarker(folder);
        if (!marker) {
            if (!datedName(workstation::utf8FromPath(folder.filename())))
                continue;
            bool ours = true;
            for (const fs::directory_entry &inside : workstation::folderEntries(folder, kind))
                ours = ours && inside.path() == temporaryMarker(folder)
                    && regularFile(inside.path()) && startsWithTitle(inside.path());
            if (ours && !kind)
                removeSet(folder, {});
            continue;
        }
        // A marker listing nothing and making nothing: what is left of a set whose last copy
        // went.
        if (!marker->inProgress && marker->info.files.empty() && !marker->unfinished) {
            removeSet(folder, {});
            continue;
        }
        // A restore's set of the state before goes whole when its restore is gone: it holds
        // the lock of every file it saves until its last copy is made.
        const BackupEntry *source = marker->inProgress          ? &*marker->inProgress
            : marker->unfinished && !marker->info.files.empty() ? &marker->info.files.front()
                                                                : nullptr;
        if (!source)
            continue;
#ifndef _WIN32
        // Without a prefix the marker's Windows paths name no file of this machine (on
        // Windows an empty prefix is the machine's own paths).
        if (prefix.empty())
            continue;
#endif
        fs::path sourceFile;
        try {
            sourceFile = workstation::mapWindowsPath(source->windowsPath, prefix);
        } catch (const workstation::Error &) {
            continue;
        }
        if (!abandoned(sourceFile, held))
            continue;
        if (marker->unfinished) {
            std::vector<BackupEntry> files = marker->info.files;
            if (marker->inProgress)
                files.push_back(*marker->inProgress);
            removeSet(folder, files);
            continue;
        }
        if (marker->info.files.empty()) {
            removeSet(folder, {*marker->inProgress});
            continue;
        }
        // The complete copies stay: the marker lists them alone, then the cut copy goes.
        try {
            writeMarkerFile(folder, marker->info.stamp, marker->info.number, false,
                marker->info.files, nullptr);
        } catch (const workstation::Error &) {
            continue;
        }
        if (regularFile(inSet(folder, marker->inProgress->file)))
            fs::remove(inSet(folder, marker->inProgress->file), kind);
    }
}

// One above the number of every set in root, whole or not; a marker without a number counts as
// none.
long long nextNumber(const fs::path &root)
{
    long long highest = 0;
    std::error_code ec;
    for (const fs::directory_entry &entry : workstation::folderEntries(root, ec)) {
        std::error_code kind;
        if (!entry.is_directory(kind))
            continue;
        if (std::optional<Marker> marker = readMarker(entry.path()))
            highest = std::max(highest, marker->info.number);
    }
    return highest + 1;
}

// The names of the sets that a restore's journal in root names (the set restored and the set
// of the state before): what the restore under way, or the next start, needs.
std::vector<std::string> setsOfTheJournal(const fs::path &root);

// Removes the sets of root past the kept most recent ones, but for the spared ones and those
// that a restore's journal names.
void pruneExcept(const fs::path &root, std::size_t kept, const std::vector<fs::path> &spared)
{
    std::vector<BackupInfo> sets = BackupSet::list(root);
    const std::vector<std::string> journaled = setsOfTheJournal(root);
    std::error_code ec;
    for (std::size_t i = kept; i < sets.size(); ++i) {
        if (sets[i].linked
            || std::find(journaled.begin(), journaled.end(), sets[i].name) != journaled.end()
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
    const std::tm local =
        workstation::regional::localTime(std::chrono::system_clock::to_time_t(when));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S_", &local);
    m_name = stamp + std::string(controlName);
}

fs::path BackupSet::rootOf(const fs::path &databaseFile)
{
    fs::path folder = databaseFile.parent_path();
    fs::path parent = folder.parent_path();
    // A file at the top of a drive keeps its backups beside it.
    if (parent.empty() || workstation::utf8FromPath(folder.filename()).ends_with(':'))
        parent = folder;
    return parent / kFolder;
}

void BackupSet::checkInvariants() const
{
#ifndef NDEBUG
    for (const auto &[root, folder] : m_folders) {
        assert(folder.path.parent_path() == root);
        assert(folder.number > 0);
        assert(!folder.files.empty() || folder.markerBehind);
        for (auto it = folder.files.begin(); it != folder.files.end(); ++it) {
            assert(plainName(it->file));
            assert(std::none_of(it + 1, folder.files.end(),
                [&](const BackupEntry &other) { return other.file == it->file; }));
        }
    }
    assert(m_first.empty()
        || std::any_of(m_folders.begin(), m_folders.end(),
            [&](const auto &folder) { return folder.second.path == m_first; }));
    assert(!m_folders.empty() || m_first.empty());
#endif
}

void BackupSet::writeMarker(const Folder &folder, const BackupEntry *inProgress) const
{
    writeMarkerFile(folder.path, m_stamp, folder.number, m_unfinished, folder.files, inProgress);
}

void BackupSet::finish()
{
    m_unfinished = false;
    for (auto &[root, folder] : m_folders)
        writeMarker(folder);
}

void BackupSet::abandon()
{
    for (auto &[root, folder] : m_folders)
        removeSet(folder.path, folder.files);
    m_folders.clear();
    m_first.clear();
}

void BackupSet::add(engine::Database &database)
{
    // Read through a connection of its own: the caller's holds the write lock (RESERVED), so
    // the file cannot change while it is read, and a connection in a transaction cannot be the
    // source of a backup.
    addCopy(database.file(), database.windowsPath(), [&](const fs::path &target) {
        engine::copyDatabaseFile(database.file(), target, database.windowsPath());
    });
}

void BackupSet::add(
    const engine::HeldDatabase &held, const fs::path &file, const std::string &windowsPath)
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
        folder.number = nextNumber(root);
        // The folder's name is taken by making it: another program making a set of the same
        // name at the same moment makes the other one ("...-2").
        folder.path = inSet(root, m_name);
        for (int n = 2; !fs::create_directory(folder.path, ec); ++n) {
            // Taken, by a folder or anything else of that name: the next name.
            if ((ec && ec != std::errc::file_exists) || n > kSameNames)
                throw workstation::Error("Le dossier de sauvegarde n'a pas pu être créé")
                    .inFile(windowsPath);
            ec.clear();
            folder.path = inSet(root, m_name + "-" + std::to_string(n));
        }
        if (m_folders.empty()) {
            m_name = workstation::utf8FromPath(folder.path.filename());
            m_first = folder.path;
        }
        found = m_folders.emplace(root, std::move(folder)).first;
    }
    Folder &folder = found->second;
    std::string name = fileNameOf(windowsPath);
    std::string stem = workstation::utf8FromPath(workstation::pathFromUtf8(name).stem()),
                extension = workstation::utf8FromPath(workstation::pathFromUtf8(name).extension());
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
        } catch (const workstation::Error &) {
            // The marker in place names the copy in progress: a later run removes it.
        }
        throw;
    }
    if (made)
        pruneExcept(root, kKept, m_spared);
    checkInvariants();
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

void BackupSet::discard(const engine::Database &database)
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
    } catch (const workstation::Error &) {
        // Left for a later run, which removes a copy named in progress.
        folder.markerBehind = true;
    }
    checkInvariants();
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
        for (const fs::directory_entry &entry : workstation::folderEntries(root, ec)) {
            std::error_code kind;
            if (!entry.is_directory(kind))
                continue;
            std::optional<Marker> marker = readMarker(entry.path());
            if (marker && offered(*marker)) {
                marker->info.linked = entry.is_symlink(kind);
                sets.push_back(std::move(marker->info));
            }
        }
    }
    // By the order they were made in: a time tells a clock that may have been wrong. Sets
    // whose marker gives no number (made before numbers) come after, by their time; the name
    // last, so that two builds list the same sets in the same order.
    std::sort(sets.begin(), sets.end(), [](const BackupInfo &a, const BackupInfo &b) {
        if (a.number != b.number)
            return a.number > b.number;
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
    bool existed = false; // before the restore; otherwise the restore creates it
    bool created = false; // created by this restore, in this process
    std::unique_ptr<engine::HeldDatabase> held;
    fs::path saved; // its copy in the set of the state before
};

std::string shown(std::string line)
{
    std::replace(line.begin(), line.end(), '\t', ' ');
    return line;
}

[[noreturn]] void refuseSet(const BackupInfo &set, const std::string &why)
{
    throw workstation::Refusal(
        "Sauvegarde " + set.name + " refusée, rien n'a été restauré : " + why + ".");
}

// Where a copy of this folder of backups may go back: the practice files of the data folder
// whose backups are kept there, and the DOS import's care-code file likewise.
struct Place
{
    std::string windowsPath;
    fs::path file;
};

std::vector<Place> placesOf(
    engine::Engine &engine, const BackupInfo &set, const std::string &dataFolder)
{
    std::vector<Place> places;
    std::error_code ec;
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
    return places;
}

std::string markerText(const BackupInfo &set)
{
    const fs::path markerFile = set.folder / BackupSet::kMarker;
    if (tooLarge(markerFile))
        refuseSet(set,
            "son fichier " + std::string(BackupSet::kMarker)
                + " est plus grand que tous ceux que Purgeval écrit");
    std::optional<std::string> text = readSmallFile(markerFile);
    if (!text)
        refuseSet(set, "son fichier " + std::string(BackupSet::kMarker) + " manque");
    return *text;
}

// A line of the set's marker, refused with its number and its text.
struct MarkerLine
{
    const BackupInfo &set;
    int number;
    const std::string &line;

    [[noreturn]] void refuse(const std::string &why) const
    {
        refuseSet(set,
            "la ligne " + std::to_string(number) + " de " + std::string(BackupSet::kMarker) + " (« "
                + shown(line) + " ») " + why);
    }
};

// The file a line "copy<TAB>windows path" puts back: one of places, not named before, its copy
// named after it as the set names it ("Fisoin (2).mdb" for a second file of that name).
Target targetOf(engine::Engine &engine, const std::vector<Place> &places,
    const std::vector<Target> &targets, const MarkerLine &marker, const std::string &key,
    const std::string &rest)
{
    fs::path file;
    try {
        file = engine.resolve(rest);
    } catch (const workstation::Error &) {
        marker.refuse("ne désigne pas un fichier du dossier de données");
    }
    auto place =
        std::find_if(places.begin(), places.end(), [&](const Place &p) { return p.file == file; });
    if (place == places.end())
        marker.refuse("ne désigne pas un fichier du dossier de données");
    std::string name = fileNameOf(place->windowsPath);
    std::string stem = workstation::utf8FromPath(workstation::pathFromUtf8(name).stem()),
                extension = workstation::utf8FromPath(workstation::pathFromUtf8(name).extension());
    bool named = workstation::foldCase(key) == workstation::foldCase(name)
        || (workstation::foldCase(key).starts_with(workstation::foldCase(stem + " ("))
            && workstation::foldCase(key).ends_with(workstation::foldCase(")" + extension)));
    if (!named)
        marker.refuse("ne donne pas à la copie le nom de son fichier");
    if (std::any_of(targets.begin(), targets.end(),
            [&](const Target &target) { return target.file == place->file; }))
        marker.refuse("nomme un fichier déjà nommé");
    Target target;
    target.entry = {key, rest};
    target.file = place->file;
    return target;
}

// The files the marker lists, after its title; its time stamp, its number and a copy cut short
// may each come once. A set left unfinished is refused.
std::vector<Target> targetsListed(engine::Engine &engine, const BackupInfo &set,
    const std::vector<Place> &places, const std::string &text)
{
    std::vector<Target> targets;
    bool stamp = false, numbered = false, inProgress = false;
    std::vector<std::string> lines = linesOf(text);
    for (int number = 1; number <= int(lines.size()); ++number) {
        const std::string &line = lines[std::size_t(number - 1)];
        const MarkerLine marker {set, number, line};
        if (number == 1) {
            if (line != BackupSet::kMarkerTitle)
                marker.refuse("n'est pas celle d'une sauvegarde de Purgeval");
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
        if (key == kNumberKey && !numbered && !rest.empty()
            && rest.find_first_not_of("0123456789") == std::string::npos) {
            numbered = true;
            continue;
        }
        if (key == kUnfinishedKey)
            refuseSet(set, "elle n'a pas été achevée");
        // A copy cut short is not part of the set: the run that made it never changed its file.
        if (key == BackupSet::kInProgress && !inProgress
            && std::count(rest.begin(), rest.end(), '\t') == 1) {
            inProgress = true;
            continue;
        }
        if (tab == std::string::npos || !plainName(key) || rest.find('\t') != std::string::npos)
            marker.refuse("n'est pas une ligne d'une sauvegarde de Purgeval");
        targets.push_back(targetOf(engine, places, targets, marker, key, rest));
    }
    return targets;
}

// The files set puts back, checked whole (see BackupSet::restore).
std::vector<Target> checkSet(
    engine::Engine &engine, const BackupInfo &set, const std::string &dataFolder)
{
    std::error_code ec;
    if (set.linked || fs::is_symlink(fs::symlink_status(set.folder, ec)))
        refuseSet(set,
            "son dossier " + workstation::utf8FromPath(set.folder) + " est un lien symbolique");
    const std::vector<Place> places = placesOf(engine, set, dataFolder);
    std::vector<Target> targets = targetsListed(engine, set, places, markerText(set));
    if (targets.empty())
        refuseSet(set, "elle ne contient aucun fichier");
    for (const Target &target : targets) {
        fs::path copy = inSet(set.folder, target.entry.file);
        if (!regularFile(copy))
            refuseSet(set, "la copie " + target.entry.file + " manque");
        if (!engine::passesQuickCheck(copy))
            refuseSet(set, "la copie " + target.entry.file + " est endommagée");
    }
    return targets;
}

// The restore's journal: the set restored, the set of the state before, and each file with its
// copy in each ("" in the second for a file that did not exist). Its lines:
//   Journal de restauration de Purgeval
//   Sauvegarde<TAB>2026-12-16_14-03-22_cmdPurgeval
//   Avant<TAB>2026-12-17_09-00-00_Restauration          (nothing after the tab: no file existed)
//   Fichier<TAB>Actes.mdb<TAB>Actes.mdb<TAB>C:\Base\Fichiers\Actes.mdb
struct JournalFile
{
    std::string copy; // in the set restored
    std::string saved; // in the set of the state before; "" when the file did not exist
    std::string windowsPath;
};

struct Journal
{
    std::string set;
    std::string undo;
    std::vector<JournalFile> files;
};

constexpr std::string_view kJournalSet = "Sauvegarde";
constexpr std::string_view kJournalUndo = "Avant";
constexpr std::string_view kJournalFile = "Fichier";

fs::path journalPath(const fs::path &root)
{
    return root / BackupSet::kJournal;
}

std::string journalText(const Journal &journal)
{
    std::string text = std::string(BackupSet::kJournalTitle) + "\n" + std::string(kJournalSet)
        + "\t" + journal.set + "\n" + std::string(kJournalUndo) + "\t" + journal.undo + "\n";
    for (const JournalFile &file : journal.files)
        text += std::string(kJournalFile) + "\t" + file.copy + "\t" + file.saved + "\t"
            + file.windowsPath + "\n";
    return text;
}

// The journal read back, or why it is not one that Purgeval writes.
std::optional<Journal> parseJournal(const std::string &text, std::string &why)
{
    std::vector<std::string> lines = linesOf(text);
    if (lines.empty() || lines[0] != BackupSet::kJournalTitle) {
        why = "sa première ligne n'est pas celle d'un journal de Purgeval";
        return std::nullopt;
    }
    Journal journal;
    bool set = false, undo = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            std::size_t tab = lines[i].find('\t', start);
            fields.push_back(lines[i].substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        bool known = false;
        if (fields.size() == 2 && fields[0] == kJournalSet && !set && plainName(fields[1])) {
            journal.set = fields[1];
            known = set = true;
        } else if (fields.size() == 2 && fields[0] == kJournalUndo && !undo
            && (fields[1].empty() || plainName(fields[1]))) {
            journal.undo = fields[1];
            known = undo = true;
        } else if (fields.size() == 4 && fields[0] == kJournalFile && plainName(fields[1])
            && (fields[2].empty() || plainName(fields[2])) && !fields[3].empty()) {
            journal.files.push_back({fields[1], fields[2], fields[3]});
            known = true;
        }
        if (!known) {
            why = "sa ligne " + std::to_string(i + 1) + " (« " + shown(lines[i])
                + " ») n'est pas une ligne d'un journal de Purgeval";
            return std::nullopt;
        }
    }
    if (!set || !undo || journal.files.empty()) {
        why = "il ne nomme pas une sauvegarde, l'état d'avant et ses fichiers";
        return std::nullopt;
    }
    if (journal.undo == journal.set
        || (journal.undo.empty()
            && std::any_of(journal.files.begin(), journal.files.end(),
                [](const JournalFile &file) { return !file.saved.empty(); }))) {
        why = "il ne nomme pas de sauvegarde de l'état d'avant à part";
        return std::nullopt;
    }
    return journal;
}

std::vector<std::string> setsOfTheJournal(const fs::path &root)
{
    std::optional<std::string> text = readSmallFile(journalPath(root));
    std::string why;
    std::optional<Journal> journal = text ? parseJournal(*text, why) : std::nullopt;
    if (!journal)
        return {};
    return {journal->set, journal->undo};
}

// Puts a file written beside in place, failing when one is there already.
bool placeWithoutReplacing(const fs::path &from, const fs::path &to)
{
#ifdef _WIN32
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
#else
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
#endif
}

long long processId()
{
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(::getpid());
#endif
}

// Writes the journal whole and durable before the caller goes on: written beside (under a
// name of this process's own), synced, put in place, the folder synced. Over a journal already
// there only when replace is set; otherwise a journal there means another restore is under way.
// placed tells whether it got in place, even when a later step failed.
void writeJournal(const fs::path &root, const Journal &journal, bool replace, bool &placed)
{
    placed = false;
    const std::string shown = workstation::utf8FromPath(journalPath(root));
    auto failed = [&] {
        return workstation::Error("Le journal de restauration n'a pas pu être écrit").inFile(shown);
    };
    const std::string text = journalText(journal);
    if (text.size() > BackupSet::kTextLimit)
        throw failed();
    fs::path temporary =
        root / (std::string(BackupSet::kJournal) + "." + std::to_string(processId()) + ".tmp");
    std::error_code ec;
    try {
        step("journal : écrire");
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out.flush())
                throw failed();
        }
        step("journal : synchroniser");
        try {
            syncToDisk(temporary, shown);
        } catch (const workstation::Error &) {
            throw failed();
        }
        step("journal : mettre en place");
        if (replace) {
            fs::rename(temporary, journalPath(root), ec);
            if (ec)
                throw failed();
        } else if (!placeWithoutReplacing(temporary, journalPath(root))) {
            if (fs::exists(fs::symlink_status(journalPath(root), ec)))
                throw workstation::Error(
                    "Une autre restauration est en cours dans ce dossier de sauvegardes")
                    .inFile(shown);
            throw failed();
        }
        placed = true;
        step("journal : synchroniser le dossier");
        try {
            syncToDisk(root, shown, true);
        } catch (const workstation::Error &) {
            throw failed();
        }
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
}

// Removes the journal, the removal made durable before the caller goes on. A sync that fails
// once the journal is gone is passed over: were a power cut to bring the journal back, the next
// start would find every file as the caller left it, and end the journal again.
void removeJournal(const fs::path &root)
{
    const std::string shown = workstation::utf8FromPath(journalPath(root));
    step("journal : supprimer");
    std::error_code ec;
    if (!fs::remove(journalPath(root), ec) && ec)
        throw workstation::Error("Le journal de restauration n'a pas pu être supprimé")
            .inFile(shown);
    try {
        step("journal : synchroniser le dossier après suppression");
        syncToDisk(root, shown, true);
    } catch (const workstation::Error &) {
    }
}

// Creates an empty file where none is: a file that another program made meanwhile is not
// taken for one of the restore's own.
void createNewFile(const fs::path &file, const std::string &windowsPath)
{
#ifdef _WIN32
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool made = handle != INVALID_HANDLE_VALUE;
    if (made)
        CloseHandle(handle);
#else
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool made = fd >= 0;
    if (made)
        ::close(fd);
#endif
    if (!made)
        throw workstation::Error("Le fichier n'a pas pu être créé").inFile(windowsPath);
}

void removeCreated(Target &target)
{
    target.held.reset();
    std::error_code ec;
    fs::path journal = target.file;
    journal += "-journal";
    if (regularFile(journal))
        fs::remove(journal, ec);
    if (regularFile(target.file))
        fs::remove(target.file, ec);
    if (fs::exists(fs::symlink_status(target.file, ec)))
        throw workstation::Error("Suppression impossible").inFile(target.entry.windowsPath);
}

// Where a file of the journal stands, as the file itself shows (read under its lock, once
// SQLite has rolled back what a kill left half-written in it). A file that the set holds as it
// was before is both as the set and as before.
struct State
{
    bool asSet = false; // as the set's copy
    bool asBefore = false; // as the copy of the state before; absent, when it did not exist
    bool created = false; // made by the restore, and empty still
    // Neither: changed since by another program.
    bool other() const { return !asSet && !asBefore && !created; }
};

State stateOf(const Target &target, const fs::path &setFolder)
{
    State state;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target.file, ec))) {
        state.asBefore = !target.existed;
        return state;
    }
    // Read through the lock's own handle when the file is held: a handle of its own, closed,
    // would let go of the lock.
    auto holdsSamePages = [&](const fs::path &copy) {
        return target.held ? target.held->holdsSamePagesAs(copy)
                           : engine::sameDatabasePages(target.file, copy);
    };
    state.asSet = holdsSamePages(inSet(setFolder, target.entry.file));
    if (target.existed) {
        state.asBefore = holdsSamePages(target.saved);
    } else if (!state.asSet) {
        try {
            state.created = (fs::file_size(target.file, ec) == 0 && !ec)
                || (target.held && target.held->holdsNoTable());
        } catch (const workstation::Error &) {
        }
    }
    return state;
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " et " : ", ") + names[i];
    return text;
}

// Gives each file of targets its state from before the restore again: the files replaced get
// their saved copy back, the files the restore created go. Then says what the files show: the
// text that follows the error of a restore that failed.
std::string rollBack(std::vector<Target> &targets, const fs::path &setFolder,
    const std::string &setName, const std::string &undoName, const fs::path &root)
{
    for (Target &target : targets) {
        try {
            if (!target.existed) {
                if (target.created)
                    removeCreated(target);
            } else if (!stateOf(target, setFolder).asBefore) {
                step("remettre l'état d'avant");
                target.held->replaceWith(target.saved);
            }
        } catch (const workstation::Error &) {
            // Said below, as the file shows it.
        }
    }
    std::vector<std::string> restored, before, other;
    for (Target &target : targets) {
        State state = stateOf(target, setFolder);
        (state.asBefore       ? before
                : state.asSet ? restored
                              : other)
            .push_back(target.entry.windowsPath);
    }
    if (restored.empty() && other.empty()) {
        try {
            removeJournal(root);
        } catch (const workstation::Error &) {
            // The next start finds every file as it was, and ends the journal.
        }
        if (undoName.empty())
            return "Aucun fichier n'a été restauré.";
        return "Aucun fichier n'a été restauré ; leur état d'avant est gardé dans la sauvegarde "
            + undoName + ".";
    }
    std::vector<std::string> parts;
    if (!restored.empty())
        parts.push_back("remis comme dans la sauvegarde " + setName + " : " + joined(restored));
    if (!before.empty())
        parts.push_back("dans leur état d'avant : " + joined(before));
    if (!other.empty())
        parts.push_back("ni l'un ni l'autre : " + joined(other));
    std::string text = "Restauration interrompue, ";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? " ; " : "") + parts[i];
    text += ". ";
    if (!undoName.empty())
        text += "L'état d'avant de chaque fichier est gardé dans la sauvegarde " + undoName + ". ";
    return text
        + "Au prochain démarrage, Purgeval remettra chaque fichier dans son état d'avant, s'il "
          "le peut.";
}

std::string restoredName(const fs::path &folder)
{
    return workstation::utf8FromPath(folder.filename());
}

} // namespace

void BackupSet::setStepHook(std::function<void(std::string_view)> hook)
{
    g_stepHook = std::move(hook);
}

std::string BackupSet::restore(
    engine::Engine &engine, const BackupInfo &set, const std::string &dataFolder)
{
    std::vector<Target> targets = checkSet(engine, set, dataFolder);
    const fs::path root = set.folder.parent_path();

    // A journal left here by a restore cut short is ended first. One that could not be (a file
    // changed since, a journal that is not Purgeval's, both said at every start) gives way to
    // this restore's: the files then go back to one set, this one.
    std::error_code ec;
    bool replaceJournal = false;
    if (fs::exists(fs::symlink_status(journalPath(root), ec))) {
        recover(engine, root, dataFolder);
        replaceJournal = fs::exists(fs::symlink_status(journalPath(root), ec));
    }

    auto nothingRestored = [](const workstation::Error &error) {
        return workstation::Error(std::string(error.what()) + ". Aucun fichier n'a été restauré.");
    };
    // Every file's lock first: a file that another program holds stops the restore before
    // anything is changed.
    try {
        for (Target &target : targets) {
            target.existed = fs::exists(target.file, ec);
            if (target.existed)
                target.held =
                    std::make_unique<engine::HeldDatabase>(target.file, target.entry.windowsPath);
        }
    } catch (const workstation::Error &error) {
        throw nothingRestored(error);
    }

    // The state from before, in a set of its own, so that the restore can itself be undone.
    // It is not offered for a restore before its last copy is whole, and goes when the restore
    // does not happen.
    BackupSet undo(std::chrono::system_clock::now(), "Restauration", engine.prefix());
    undo.spare(set.folder);
    undo.m_unfinished = true;
    try {
        for (Target &target : targets) {
            if (!target.existed)
                continue;
            step("copier l'état d'avant");
            undo.addCopy(target.file, target.entry.windowsPath, [&](const fs::path &copy) {
                target.held->copyTo(copy);
                target.saved = copy;
            });
        }
        if (!undo.empty()) {
            step("achever l'état d'avant");
            undo.finish();
        }
    } catch (const workstation::Error &error) {
        undo.abandon();
        throw nothingRestored(error);
    } catch (...) {
        undo.abandon();
        throw;
    }
    const std::string undoName = undo.empty() ? std::string() : restoredName(undo.folder());
    assert(undo.empty() || !undo.m_unfinished);
    assert(std::all_of(targets.begin(), targets.end(),
        [](const Target &target) { return target.existed == !target.saved.empty(); }));

    // The journal, durable before the first practice file changes.
    Journal journal {restoredName(set.folder), undoName, {}};
    for (const Target &target : targets)
        journal.files.push_back({target.entry.file,
            target.existed ? restoredName(target.saved) : std::string(), target.entry.windowsPath});
    bool placed = false;
    try {
        writeJournal(root, journal, replaceJournal, placed);
    } catch (const workstation::Error &error) {
        // Nothing changed: the journal and the set of the state before go, unless the journal
        // stays in place, naming that set (the next start then finds every file as it was).
        if (!placed || fs::remove(journalPath(root), ec))
            undo.abandon();
        throw nothingRestored(error);
    }

    // The journal on disk is the one written, before the first practice file changes.
    assert(readSmallFile(journalPath(root)) == journalText(journal));
    try {
        for (Target &target : targets) {
            if (target.existed)
                continue;
            step("créer un fichier");
            createNewFile(target.file, target.entry.windowsPath);
            target.created = true;
            target.held =
                std::make_unique<engine::HeldDatabase>(target.file, target.entry.windowsPath);
        }
        for (Target &target : targets) {
            step("remettre un fichier");
            target.held->replaceWith(inSet(set.folder, target.entry.file));
        }
    } catch (const workstation::Error &error) {
        throw workstation::Error(std::string(error.what()) + ". "
            + rollBack(targets, set.folder, set.name, undoName, root));
    }
    // Every file is back: the journal goes, before the locks.
    try {
        removeJournal(root);
    } catch (const workstation::Error &) {
        // The next start finds every file restored, and ends the journal.
    }
    return undoName;
}

std::string BackupSet::recover(
    engine::Engine &engine, const fs::path &root, const std::string &dataFolder)
{
    const fs::path file = journalPath(root);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return {};
    const std::string where = workstation::utf8FromPath(file);
    auto refused = [&](const std::string &why) {
        return "Le journal de restauration " + where + " est refusé, rien n'a été changé : " + why
            + ".";
    };
    if (!regularFile(file))
        return refused("ce n'est pas un fichier ordinaire");
    if (tooLarge(file))
        return refused("il est plus grand que tous ceux que Purgeval écrit");
    std::optional<std::string> text = readSmallFile(file);
    if (!text)
        return refused("il n'a pas pu être lu");
    std::string why;
    std::optional<Journal> journal = parseJournal(*text, why);
    if (!journal)
        return refused(why);

    // The set it names, checked as a restore checks it: only the practice files of its data
    // folder.
    auto setIn = [&](const std::string &name) -> std::optional<Marker> {
        fs::path folder = inSet(root, name);
        if (fs::is_symlink(fs::symlink_status(folder, ec)))
            return std::nullopt;
        return readMarker(folder);
    };
    std::optional<Marker> set = setIn(journal->set);
    if (!set || !offered(*set))
        return refused("la sauvegarde " + journal->set + " qu'il nomme n'est pas dans ce dossier");
    std::vector<Target> targets;
    try {
        targets = checkSet(engine, set->info, dataFolder);
    } catch (const workstation::Refusal &refusal) {
        std::string said = refusal.what();
        if (said.ends_with('.'))
            said.pop_back();
        return refused("la sauvegarde qu'il nomme ne peut pas être remise (" + said + ")");
    }
    std::optional<Marker> undo;
    if (!journal->undo.empty()) {
        undo = setIn(journal->undo);
        if (!undo || !offered(*undo))
            return refused("la sauvegarde " + journal->undo
                + " de l'état d'avant qu'il nomme n'est pas entière dans ce dossier");
    }
    if (journal->files.size() != targets.size())
        return refused("il ne nomme pas chaque fichier de la sauvegarde " + journal->set);
    std::vector<bool> named(targets.size(), false);
    for (const JournalFile &line : journal->files) {
        auto target = std::find_if(targets.begin(), targets.end(), [&](const Target &t) {
            return t.entry.file == line.copy && t.entry.windowsPath == line.windowsPath;
        });
        std::size_t index = std::size_t(target - targets.begin());
        if (target == targets.end() || named[index])
            return refused("il nomme un fichier que la sauvegarde " + journal->set
                + " ne contient pas, ou deux fois : " + line.windowsPath);
        named[index] = true;
        if (line.saved.empty())
            continue; // the restore created it
        bool kept = std::any_of(
            undo->info.files.begin(), undo->info.files.end(), [&](const BackupEntry &entry) {
                return entry.file == line.saved && entry.windowsPath == line.windowsPath;
            });
        if (!kept || !regularFile(inSet(undo->info.folder, line.saved)))
            return refused("la sauvegarde " + journal->undo + " ne garde pas l'état d'avant de "
                + line.windowsPath);
        target->existed = true;
        target->saved = inSet(undo->info.folder, line.saved);
    }

    const std::string undoText =
        journal->undo.empty() ? std::string() : " (gardé dans la sauvegarde " + journal->undo + ")";
    auto notEnded = [&](const std::string &error) {
        return workstation::Error(error + ". La restauration de la sauvegarde " + journal->set
            + ", interrompue, n'a pu être ni terminée ni annulée ; Purgeval essaiera de nouveau à "
              "son prochain démarrage.");
    };
    // Each file present is locked (a restore still under way holds them all), which also
    // makes SQLite roll back what a kill left half-written in it.
    try {
        for (Target &target : targets)
            if (fs::exists(target.file, ec))
                target.held =
                    std::make_unique<engine::HeldDatabase>(target.file, target.entry.windowsPath);
    } catch (const workstation::Error &error) {
        throw notEnded(error.what());
    }
    std::vector<State> states;
    for (const Target &target : targets)
        states.push_back(stateOf(target, set->info.folder));
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (states[i].other())
            return "La restauration de la sauvegarde " + journal->set + " a été interrompue, et "
                + targets[i].entry.windowsPath
                + " a changé depuis : rien n'a été fait ; pour remettre tous ses fichiers dans un "
                  "même état, restaurez la sauvegarde "
                + journal->set
                + (journal->undo.empty()
                        ? std::string()
                        : ", ou la sauvegarde " + journal->undo + " qui garde leur état d'avant")
                + ".";

    if (std::all_of(states.begin(), states.end(), [](State s) { return s.asSet; })) {
        try {
            removeJournal(root);
        } catch (const workstation::Error &error) {
            throw notEnded(error.what());
        }
        return "La restauration de la sauvegarde " + journal->set
            + ", interrompue après avoir remis tous ses fichiers, est terminée"
            + (journal->undo.empty()
                    ? std::string(".")
                    : " ; leur état d'avant est gardé dans la sauvegarde " + journal->undo + ".");
    }

    // Otherwise undone: it had not put back every file.
    try {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            Target &target = targets[i];
            if (states[i].asBefore)
                continue;
            step("remettre l'état d'avant");
            if (target.existed) {
                target.held->replaceWith(target.saved);
            } else {
                removeCreated(target);
            }
            if (!stateOf(target, set->info.folder).asBefore)
                throw workstation::Error("Le fichier n'a pas pu reprendre son état d'avant")
                    .inFile(target.entry.windowsPath);
        }
        removeJournal(root);
    } catch (const workstation::Error &error) {
        throw notEnded(error.what());
    }
    return "La restauration de la sauvegarde " + journal->set
        + ", interrompue avant d'avoir remis tous ses fichiers, a été annulée : "
        + (journal->undo.empty() ? std::string("les fichiers qu'elle avait créés ont été supprimés")
                                 : "chaque fichier a repris son état d'avant" + undoText)
        + ".";
}

} // namespace purgeval::backup
