#pragma once

// A source file an import reads (a workbook, the DOS care-code file), opened for reading only
// when it is a regular file. Anything else at its path (a FIFO, a device, a socket) is refused
// at once: opening a FIFO would wait for a writer that never comes, and a device never ends.
// The check is made on the file opened, not on its name, so that nothing put in its place
// between a look and the opening is ever read.

#include "workstation/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace purgeval::workstation {

class InputFile
{
public:
    // Throws Error, of source kind, when there is nothing at path ("introuvable"), when it is a
    // folder or not a regular file, or when it cannot be opened.
    InputFile(const std::filesystem::path &path, Error::Source kind);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // The size when opened.
    std::uint64_t size() const { return m_size; }
    // Reads up to length bytes; 0 at the end. Throws Error on a read that fails.
    std::size_t read(char *out, std::size_t length);

private:
    Error::Source m_kind;
#ifdef _WIN32
    void *m_file = nullptr; // a FILE
#else
    int m_fd = -1;
#endif
    std::uint64_t m_size = 0;
};

} // namespace purgeval::workstation
