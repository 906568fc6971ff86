/*
 * Settles where a run's JSON report may go and writes it there. reportFileFor turns the option's
 * text into a ReportFile (discard, stream or regular file) or a French sentence that refuses it.
 * reportPlaceProblem then compares a regular file with the practice's databases and backup
 * folders, which takes an engine and, when known, the folders. writeReport does the writing, a
 * regular file being replaced through a temporary one in the same folder, whose name reportFileFor
 * has already tried there. Apart from the ReportFile value the functions share no state.
 */
#include "app/ReportFile.h"

#include "app/Backups.h"
#include "catalogue/Catalogue.h"
#include "workstation/Characters.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace purgeval::app {

namespace fs = std::filesystem;

namespace {

// In the report's own folder, so that the final rename stays on one file system. The process
// number keeps two runs given the same report apart: report.json in process 4120 gives
// report.json.tmp-4120.
fs::path temporaryBeside(const fs::path &file)
{
    fs::path temporary = file;
#ifdef _WIN32
    temporary += ".tmp-" + std::to_string(static_cast<long long>(::_getpid()));
#else
    temporary += ".tmp-" + std::to_string(static_cast<long long>(::getpid()));
#endif
    return temporary;
}

// Creates file, which must not exist yet, and opens it for writing; -1 when it cannot.
int createNew(const fs::path &file)
{
#ifdef _WIN32
    // Binary mode, or the C library would turn each LF of the text into CR LF.
    return ::_wopen(file.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    // The umask narrows 0666, so the report gets the permissions of an ordinary new file.
    return ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

// Loops because a write may take fewer bytes than it is given. An empty text succeeds without a
// call.
bool writeAll(int fd, const std::string &text)
{
    const char *at = text.data();
    for (std::size_t left = text.size(); left > 0;) {
#ifdef _WIN32
        // The count is an unsigned int here, so at most 1 MiB goes at a time: 2,500,000 bytes go
        // as 1,048,576, 1,048,576 and 402,848 when each write is taken whole.
        int written = ::_write(fd, at, unsigned(std::min<std::size_t>(left, 1 << 20)));
#else
        ssize_t written = ::write(fd, at, left);
#endif
        // Zero counts as a failure too, otherwise a descriptor that takes nothing would keep the
        // loop turning.
        if (written <= 0)
            return false;
        at += written;
        left -= std::size_t(written);
    }
    return true;
}

// The result matters: some file systems report a delayed write error only when the file is closed.
bool closeFile(int fd)
{
#ifdef _WIN32
    return ::_close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
}

// A report of purgeval-batch or of the window: a JSON object whose first member is "program",
// its text starting with "purgeval". Only the start of the file is read.
bool isOwnReport(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    char buffer[256] = {};
    in.read(buffer, sizeof buffer);
    // Just the bytes read: a shorter file gives a shorter text, and one that does not open gives
    // an empty text, which counts as somebody else's file.
    std::string_view text(buffer, std::size_t(in.gcount()));
    auto skipSpace = [&] {
        while (!text.empty()
            && (text[0] == ' ' || text[0] == '\n' || text[0] == '\r' || text[0] == '\t'))
            text.remove_prefix(1);
    };
    // Skips blanks, then consumes expected if the text goes on with it. Each call starts where the
    // last one stopped, so the order of the calls is the order of the JSON tokens.
    auto take = [&](std::string_view expected) {
        skipSpace();
        if (!text.starts_with(expected))
            return false;
        text.remove_prefix(expected.size());
        return true;
    };
    // The last token has no closing quote, so that "purgeval-batch" matches as well as "purgeval".
    return take("{") && take("\"program\"") && take(":") && take("\"purgeval");
}

// Elsewhere than on Windows nothing is a discard: /dev/null is a character device, which
// reportFileFor takes as a stream.
bool isDiscard(std::string_view text)
{
#ifdef _WIN32
    return workstation::equalsAsciiNoCase(text, "NUL")
        || workstation::equalsAsciiNoCase(text, "\\\\.\\NUL");
#else
    (void)text;
    return false;
#endif
}

// The same file once the folders are made absolute and links followed, the names compared
// without regard to case (as the workstation resolves the practice's paths).
bool samePlace(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist yet, as a new report's does
    // not.
    fs::path left = fs::weakly_canonical(a, ec);
    if (ec)
        return false;
    fs::path right = fs::weakly_canonical(b, ec);
    if (ec)
        return false;
    return left.parent_path() == right.parent_path()
        && workstation::foldCase(workstation::utf8FromPath(left.filename()))
        == workstation::foldCase(workstation::utf8FromPath(right.filename()));
}

// Compares part by part, not as text: /data/save2/r.json is not inside /data/save, though its text
// starts the same. The folder itself counts as inside.
bool isInside(const fs::path &file, const fs::path &folder)
{
    std::error_code ec;
    fs::path inner = fs::weakly_canonical(file, ec);
    if (ec)
        return false;
    fs::path outer = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    auto at = inner.begin();
    for (const fs::path &part : outer) {
        if (part.empty())
            continue; // a trailing separator
        if (at == inner.end()
            || workstation::foldCase(workstation::utf8FromPath(*at))
                != workstation::foldCase(workstation::utf8FromPath(part)))
            return false;
        ++at;
    }
    return true;
}

} // namespace

std::variant<ReportFile, std::string> reportFileFor(std::string_view text)
{
    if (text.empty())
        return std::string("le nom du fichier du rapport est vide (--report \"\")");
    if (isDiscard(text))
        return ReportFile {ReportFile::Kind::Discard, {}};
    const std::string named = "--report " + std::string(text);
    const fs::path path = workstation::pathFromUtf8(text);
    std::error_code ec;
    // symlink_status looks at the link and not at its target, so a link enters the block below
    // even when it leads to a regular file.
    const fs::file_status own = fs::symlink_status(path, ec);
    if (fs::exists(own) && !fs::is_regular_file(own)) {
        const fs::file_status target = fs::status(path, ec);
        // Tested on the target: a link to a device or a FIFO is a stream, as /dev/stdout may be,
        // while a link to a regular file is refused further down.
        if (fs::is_character_file(target) || fs::is_fifo(target)) {
#ifndef _WIN32
            if (::access(path.c_str(), W_OK) != 0)
                return named + " ne peut pas être écrit";
#endif
            return ReportFile {ReportFile::Kind::Stream, path};
        }
        if (fs::is_directory(target))
            return named + " est un dossier";
        if (fs::is_symlink(own))
            return named
                + " est un lien symbolique : donnez le fichier lui-même, il ne sera pas remplacé "
                  "par le rapport";
        return named + " n'est ni un fichier ni un périphérique où écrire un rapport";
    }
    // An empty file may be taken over, as there is nothing in it to lose.
    if (fs::is_regular_file(own) && fs::file_size(path, ec) > 0 && !isOwnReport(path))
        return named + " existe et n'est pas un rapport de Purgeval : il n'est pas remplacé";
    // The folder takes the report only if it takes a new file: try the temporary file's name.
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (!fs::is_directory(folder, ec))
        return named + " : son dossier n'existe pas";
    const fs::path probe = temporaryBeside(path);
    int fd = createNew(probe);
    if (fd < 0)
        return named + " : son dossier n'est pas accessible en écriture";
    closeFile(fd);
    fs::remove(probe, ec);
    return ReportFile {ReportFile::Kind::File, path};
}

std::optional<std::string> reportPlaceProblem(
    const ReportFile &report, const engine::Engine &engine, const job::Folders *folders)
{
    if (report.kind != ReportFile::Kind::File)
        return std::nullopt;
    const std::string named = "--report " + workstation::utf8FromPath(report.path);
    std::vector<std::string> practiceFiles {
        std::string(catalogue::kPathDatabase), std::string(catalogue::kDosFisoinDatabase)};
    if (folders)
        for (const catalogue::File &file : catalogue::practiceFiles())
            practiceFiles.push_back(folders->cheminFichiers + "\\" + file.name);
    // The try is inside the loop, so that one path that does not resolve does not end the
    // comparison with the next ones.
    for (const std::string &windowsPath : practiceFiles) {
        try {
            if (samePlace(report.path, engine.resolve(windowsPath)))
                return named + " est le fichier " + windowsPath
                    + " du cabinet : le rapport ne le remplace pas";
        } catch (const std::exception &) {
            // A folder that does not resolve holds no file for the report to replace.
        }
    }
    if (folders) {
        try {
            for (const fs::path &root : job::backupRoots(engine, *folders))
                if (isInside(report.path, root))
                    return named + " est dans le dossier des sauvegardes "
                        + workstation::utf8FromPath(root) + " : le rapport n'y est pas écrit";
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

bool writeReport(const ReportFile &report, const std::string &json)
{
    switch (report.kind) {
    case ReportFile::Kind::Discard:
        return true;
    case ReportFile::Kind::Stream: {
        // Opened as it is, never created nor truncated: a FIFO waits here for its reader.
#ifdef _WIN32
        int fd = ::_wopen(report.path.c_str(), _O_WRONLY | _O_BINARY);
#else
        int fd = ::open(report.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
        if (fd < 0)
            return false;
        bool written = writeAll(fd, json);
        // closeFile comes first in the condition, so the descriptor is closed after a failed write
        // too.
        return closeFile(fd) && written;
    }
    case ReportFile::Kind::File:
        break;
    }
    // Written beside its place, made durable, then renamed into it: a reader never sees half a
    // report, nor the previous run's.
    const fs::path temporary = temporaryBeside(report.path);
    std::error_code ec;
    // A leftover of an earlier process with the same number would make createNew fail.
    fs::remove(temporary, ec);
    int fd = createNew(temporary);
    bool written = fd >= 0 && writeAll(fd, json);
#ifndef _WIN32
    // Before the rename, so that a crash cannot leave the report's name on contents that never
    // reached the disk.
    written = written && ::fsync(fd) == 0;
#endif
    if (fd >= 0)
        written = closeFile(fd) && written;
    if (written) {
        // Replaces an existing report in one step; when it fails, the previous report is still in
        // place.
        fs::rename(temporary, report.path, ec);
        written = !ec;
    }
    if (!written)
        fs::remove(temporary, ec);
    return written;
}

} // namespace purgeval::app
