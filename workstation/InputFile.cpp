/*
 * Opens a workbook or text file for reading, refusing whatever is not a regular file, and hands
 * out its bytes through read. The Windows branch checks the path before opening it; the other
 * opens first and examines the descriptor. Failures are thrown as Error with French wording chosen
 * by the source kind.
 */
#include "workstation/InputFile.h"

#include <cerrno>
#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace purgeval::workstation {

namespace {

[[noreturn]] void refuse(const char *text, Error::Source kind)
{
    throw Error(text, kind);
}

} // namespace

InputFile::InputFile(const std::filesystem::path &path, Error::Source kind) : m_kind(kind)
{
    const bool workbook = kind == Error::Source::Workbook;
#ifdef _WIN32
    // The error_code overloads do not throw; a query that fails answers false and so ends in one
    // of the refusals below.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        refuse(workbook ? "Classeur introuvable" : "Fichier introuvable", kind);
    if (std::filesystem::is_directory(path, ec))
        refuse(workbook ? "Ce chemin est un dossier, pas un classeur"
                        : "Ce chemin est un dossier, pas un fichier",
            kind);
    if (!std::filesystem::is_regular_file(path, ec))
        refuse("Ce chemin n'est pas un fichier ordinaire (tube, périphérique)", kind);
    m_file = _wfopen(path.c_str(), L"rb");
    if (!m_file)
        refuse(
            workbook ? "Le classeur ne peut pas être lu" : "Impossible de lire le fichier", kind);
    m_size = std::filesystem::file_size(path, ec);
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer; with it, the open returns and the
    // file is looked at before anything is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a folder, so it too counts as not found.
        if (errno == ENOENT || errno == ENOTDIR)
            refuse(workbook ? "Classeur introuvable" : "Fichier introuvable", kind);
        refuse(
            workbook ? "Le classeur ne peut pas être lu" : "Impossible de lire le fichier", kind);
    }
    struct stat status = {};
    // fstat describes the file already open, so replacing the path meanwhile changes nothing. If
    // it fails, the zeroed status leads to the general refusal.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // refuse throws, and a constructor that throws does not run its destructor, so the
        // descriptor is closed here first.
        bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        if (folder)
            refuse(workbook ? "Ce chemin est un dossier, pas un classeur"
                            : "Ce chemin est un dossier, pas un fichier",
                kind);
        refuse("Ce chemin n'est pas un fichier ordinaire (tube, périphérique)", kind);
    }
    // Non-blocking mode was needed only for the open; later reads should wait for data.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_size = std::uint64_t(status.st_size);
#endif
}

InputFile::~InputFile()
{
#ifdef _WIN32
    if (m_file)
        std::fclose(static_cast<std::FILE *>(m_file));
#else
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

// Returns the number of bytes stored, 0 at the end of the file. The POSIX branch may return fewer
// than length before the end, so a short count alone does not mean the file is finished.
std::size_t InputFile::read(char *out, std::size_t length)
{
    const char *failed = m_kind == Error::Source::Workbook ? "Le classeur ne peut pas être lu"
                                                           : "Erreur de lecture du fichier";
#ifdef _WIN32
    auto *file = static_cast<std::FILE *>(m_file);
    std::size_t got = std::fread(out, 1, length, file);
    if (got < length && std::ferror(file))
        throw Error(failed, m_kind);
    return got;
#else
    for (;;) {
        ssize_t got = ::read(m_fd, out, length);
        if (got >= 0)
            return std::size_t(got);
        // EINTR means a signal arrived before any byte was read, so the call is repeated.
        if (errno != EINTR)
            throw Error(failed, m_kind);
    }
#endif
}

} // namespace purgeval::workstation
