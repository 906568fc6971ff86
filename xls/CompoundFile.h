#pragma once

// The compound document container ("structured storage") that holds a legacy .xls: a FAT file
// system in fixed-size sectors, with a directory of storages and streams and a mini stream for
// the small ones. This reads one stream of the root storage by name, which is all a workbook
// needs; nothing is ever written.
//
// Every sector number, chain and size read from the file is checked against the file before it
// is used: a damaged container is an Error (Source::Workbook) saying what is wrong, never a read
// outside the file or an endless chain. The caller adds which file it was.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace purgeval::xls {

class CompoundFile
{
public:
    // The file is read into memory whole, once its header shows a compound document. A
    // missing or unreadable file, or one that is no compound document, is an Error.
    static CompoundFile open(const std::filesystem::path &file);
    // The same over bytes in memory, which must outlive the object.
    static CompoundFile fromBytes(std::string_view bytes);

    CompoundFile(CompoundFile &&) noexcept;
    CompoundFile &operator=(CompoundFile &&) noexcept;
    ~CompoundFile();

    // Whether the root storage holds a stream of that name (compared without regard to the
    // case of ASCII letters, as the container does).
    bool hasStream(std::u16string_view name) const;
    // The whole stream of that name in the root storage; nothing when there is none. Where
    // the stream's sectors follow one another in the file the bytes are viewed where they
    // are, without a copy; otherwise they are gathered into storage. The view lasts as long as
    // this object and storage.
    std::optional<std::string_view> readStream(
        std::u16string_view name, std::string &storage) const;

    class Source; // where the bytes come from: a file or memory

private:
    struct Layout;
    CompoundFile(std::unique_ptr<Source> source);
    std::unique_ptr<Source> m_source;
    std::unique_ptr<Layout> m_layout;
};

} // namespace purgeval::xls
