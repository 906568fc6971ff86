/*
 * Opens an OLE compound document, the container of .xls workbooks, and hands out the streams that
 * sit directly under its root by name. A Source holds the raw bytes, either read from a file or
 * borrowed from memory, and Layout decodes them into allocation tables and directory entries. The
 * constructor does all the decoding in a fixed order, since each step uses what the one before it
 * filled in. Afterwards a lookup scans the root's children, and a read follows the entry's sector
 * chain, returning a view into the Source where the sectors are contiguous and a copy in the
 * caller's storage otherwise. Structural damage found on the way is thrown as a
 * workstation::Error.
 */
#include "CompoundFile.h"

#include "HugePageAllocator.h"
#include "workstation/Error.h"
#include "workstation/InputFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace purgeval::xls {

namespace {

// Link values that are not indexes: kEndOfChain closes a sector chain in the FAT or mini FAT,
// kNoStream marks an absent sibling or child in the directory.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kHeaderSize = 512;
// FAT locations held in the header from offset 0x4C: 76 + 109 * 4 = 512, so they run exactly to
// the end of the header.
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum EntryType : std::uint8_t { kStorage = 1, kStream = 2, kRoot = 5 };

// Being noreturn, it serves as a guard: code after a failed check may rely on the condition it
// tested.
[[noreturn]] void damaged(const std::string &what)
{
    throw workstation::Error(
        "Le classeur est endommagé : " + what, workstation::Error::Source::Workbook);
}

// Little-endian decoding, independent of the host's byte order and of alignment. The bytes go
// through uint8_t because char may be signed, and 0xFE would otherwise spread its sign over the
// high half. Bytes 34 12 give 0x1234.
std::uint16_t u16(const char *p)
{
    return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8);
}

std::uint32_t u32(const char *p)
{
    // The high half is widened before the shift; a uint16_t would be promoted to int and could be
    // shifted into its sign bit.
    return std::uint32_t(u16(p)) | std::uint32_t(u16(p + 2)) << 16;
}

std::uint64_t u64(const char *p)
{
    return std::uint64_t(u32(p)) | std::uint64_t(u32(p + 4)) << 32;
}

// Folds a to z only; accented letters and everything else compare exactly.
char16_t foldAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

} // namespace

// Owner or borrower of the container's bytes. They must stay in place as long as the CompoundFile
// lives, because Layout points to the Source and readStream returns views into its bytes.
class CompoundFile::Source
{
public:
    explicit Source(std::string_view bytes) : m_bytes(bytes) { }
    virtual ~Source() = default;
    std::uint64_t size() const { return m_bytes.size(); }
    std::string_view bytes() const { return m_bytes; }
    // Reads exactly length bytes at offset, which the caller has checked against size().
    void read(std::uint64_t offset, std::size_t length, char *out) const
    {
        std::memcpy(out, m_bytes.data() + offset, length);
    }

protected:
    std::string_view m_bytes;
};

namespace {

// The whole file in memory: one read, and a stream whose sectors follow one another is then
// used where it lies.
class FileSource : public CompoundFile::Source
{
public:
    // The base starts with an empty view; m_bytes is set last, once the buffer is completely
    // filled.
    explicit FileSource(const std::filesystem::path &file) : Source({})
    {
        workstation::InputFile input(file, workstation::Error::Source::Workbook);
        const std::uint64_t size = input.size();
        // Nothing more is read from a file that does not start like a compound document.
        char signature[sizeof kSignature] = {};
        if (size < sizeof signature || readFully(input, signature, sizeof signature)
            || std::memcmp(signature, kSignature, sizeof kSignature) != 0)
            throw workstation::Error("Ce fichier n'est pas un classeur Excel (.xls)",
                workstation::Error::Source::Workbook);
        // Left uninitialised: the read fills it.
        m_buffer = Buffer(
            HugePageAllocator<char>().allocate(std::size_t(size)), Release {std::size_t(size)});
        // The first eight bytes have already been consumed from the input, so they are copied into
        // place and the read below carries on after them.
        std::memcpy(m_buffer.get(), signature, sizeof signature);
        if (readFully(
                input, m_buffer.get() + sizeof signature, std::size_t(size) - sizeof signature))
            throw workstation::Error(
                "Le classeur ne peut pas être lu", workstation::Error::Source::Workbook);
        m_bytes = std::string_view(m_buffer.get(), std::size_t(size));
    }

private:
    // Reads exactly length bytes; whether the file ended first.
    static bool readFully(workstation::InputFile &input, char *out, std::size_t length)
    {
        // A read may deliver less than asked, hence the loop; zero bytes before length is reached
        // counts as the end of the file.
        while (length > 0) {
            std::size_t got = input.read(out, length);
            if (got == 0)
                return true;
            out += got;
            length -= got;
        }
        return false;
    }

private:
    // Deleter that remembers the allocated size, which the allocator wants back on deallocation.
    struct Release
    {
        std::size_t size;
        void operator()(char *bytes) const { HugePageAllocator<char>().deallocate(bytes, size); }
    };
    using Buffer = std::unique_ptr<char[], Release>;
    Buffer m_buffer {nullptr, Release {0}};
};

// Borrows the caller's bytes without copying: they must outlive the CompoundFile and the views it
// returns.
class MemorySource : public CompoundFile::Source
{
public:
    explicit MemorySource(std::string_view bytes) : Source(bytes) { }
};

// A decoded directory entry. left, right and child are indexes into Layout::entries; start is a
// sector of the FAT or of the mini FAT, depending on size.
struct Entry
{
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

} // namespace

// The decoded structure of the container. readGeometry comes first, as all the others depend on
// the sector size and count; the FAT must be loaded before the directory and the mini FAT, whose
// chains run through it.
struct CompoundFile::Layout
{
    const Source *source = nullptr;
    std::size_t sectorSize = 512;
    std::size_t miniSectorSize = 64;
    std::uint32_t miniCutoff = 4096;
    std::uint32_t sectorCount = 0; // sectors present in the file, the last one maybe partial
    std::uint16_t version = 3;
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> miniFat;
    std::vector<Entry> entries;
    // Indexes into entries, in the order the tree walk meets them, which is not sorted by name.
    std::vector<std::uint32_t> rootChildren;

    std::uint64_t sectorOffset(std::uint32_t sector) const
    {
        // The header takes up one whole sector before sector 0, so sector 5 of 512 bytes starts at
        // 6 * 512 = 3072. The sum is done in 64 bits so that it cannot wrap.
        return (std::uint64_t(sector) + 1) * sectorSize;
    }

    // Reads length bytes of a sector from offset within it; the bytes must be in the file.
    void readSector(std::uint32_t sector, std::size_t offset, std::size_t length, char *out) const
    {
        if (sector >= sectorCount)
            damaged("secteur hors du fichier");
        std::uint64_t at = sectorOffset(sector) + offset;
        // The last sector may be partial, so a valid sector number alone does not prove that the
        // bytes are there.
        if (at + length > source->size())
            damaged("fichier tronqué");
        source->read(at, length, out);
    }

    // The sectors of a chain in table, from start: the first needed of them (the chain may go
    // on after, unread). A chain that ends early, leaves the table or comes back on itself is
    // damage.
    std::vector<std::uint32_t> chain(const std::vector<std::uint32_t> &table, std::uint32_t start,
        std::size_t needed, std::uint32_t bound, const char *what) const
    {
        std::vector<std::uint32_t> sectors;
        sectors.reserve(needed);
        // Sized to the smaller of the two limits, so the single comparison with seen.size() below
        // ensures both that the table has an entry for the sector and that the sector lies within
        // bound.
        std::vector<bool> seen(std::min<std::size_t>(table.size(), bound), false);
        std::uint32_t sector = start;
        // With needed at 0 the loop does not run and start is not examined, so an empty stream may
        // carry any start value.
        while (sectors.size() < needed) {
            if (sector == kEndOfChain)
                damaged(std::string("chaîne de secteurs trop courte (") + what + ")");
            if (sector >= seen.size() || seen[sector])
                damaged(std::string("chaîne de secteurs invalide (") + what + ")");
            seen[sector] = true;
            sectors.push_back(sector);
            sector = table[sector];
        }
        return sectors;
    }

    // A chain walked to its end, for the directory whose length the header does not give.
    std::vector<std::uint32_t> wholeChain(std::uint32_t start, const char *what) const
    {
        std::vector<std::uint32_t> sectors;
        std::uint32_t sector = start;
        while (sector != kEndOfChain) {
            // A chain without repeats cannot be longer than the number of sectors present;
            // reaching that count with more to follow means a loop, caught here without a table of
            // visited sectors.
            if (sector >= fat.size() || sector >= sectorCount || sectors.size() >= sectorCount)
                damaged(std::string("chaîne de secteurs invalide (") + what + ")");
            sectors.push_back(sector);
            sector = fat[sector];
        }
        return sectors;
    }

    // The bytes of a chain of regular sectors, size of them: viewed in the file when the
    // sectors follow one another, else gathered into storage.
    std::string_view readChain(
        std::uint32_t start, std::uint64_t size, const char *what, std::string &storage) const
    {
        // Checked before anything is sized from it: a wild size in the directory would otherwise
        // lead to a huge reservation or overflow the rounding below.
        if (size > std::uint64_t(sectorCount) * sectorSize)
            damaged(std::string("taille de flux invalide (") + what + ")");
        // Rounded up: 1000 bytes in 512-byte sectors need 2.
        std::size_t needed = std::size_t((size + sectorSize - 1) / sectorSize);
        std::vector<std::uint32_t> sectors = chain(fat, start, needed, sectorCount, what);
        // Length of the run of consecutive sectors from the first. Sectors 5, 6, 7 give 3, the
        // whole chain, and the stream is viewed in place; 5, 6, 9 stop at 2 and are gathered
        // below. In the first case storage is left untouched, so callers must use the returned
        // view.
        std::size_t run = 1;
        while (run < sectors.size() && sectors[run] == sectors[0] + run)
            ++run;
        if (!sectors.empty() && run == sectors.size()) {
            std::uint64_t at = sectorOffset(sectors[0]);
            if (at + size > source->size())
                damaged("fichier tronqué");
            return source->bytes().substr(std::size_t(at), std::size_t(size));
        }
        storage.resize(std::size_t(size));
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            std::size_t from = i * sectorSize;
            // The last sector is cut to what remains: for 1000 bytes, 512 then 488. Only those
            // bytes have to be in the file, so an unpadded final sector is accepted.
            std::size_t length = std::min<std::size_t>(sectorSize, storage.size() - from);
            std::uint64_t at = sectorOffset(sectors[i]);
            if (at + length > source->size())
                damaged("fichier tronqué");
            source->read(at, length, storage.data() + from);
        }
        return storage;
    }

    // Reads a small stream out of the mini stream, which is itself the root entry's chain of
    // regular sectors and is fetched again on each call. The result is always copied into storage,
    // because the mini stream may have been gathered into rootStorage, which dies on return.
    std::string_view readMini(const Entry &entry, const char *what, std::string &storage) const
    {
        const Entry &root = entries.front();
        std::string rootStorage;
        std::string_view miniStream = readChain(root.start, root.size, "mini-flux", rootStorage);
        if (entry.size > miniStream.size())
            damaged(std::string("taille de flux invalide (") + what + ")");
        std::size_t needed = std::size_t((entry.size + miniSectorSize - 1) / miniSectorSize);
        // Rounded down, so any index chain accepts has its full 64 bytes inside the mini stream
        // and the copy below needs no check of its own.
        std::uint32_t bound = std::uint32_t(miniStream.size() / miniSectorSize);
        std::vector<std::uint32_t> sectors = chain(miniFat, entry.start, needed, bound, what);
        storage.resize(std::size_t(entry.size));
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            std::size_t from = i * miniSectorSize;
            std::size_t length = std::min(miniSectorSize, storage.size() - from);
            std::memcpy(
                storage.data() + from, miniStream.data() + sectors[i] * miniSectorSize, length);
        }
        return storage;
    }

    // The sector sizes and the sectors present, from the header's version and shifts.
    void readGeometry(const char *header, std::uint64_t fileSize)
    {
        version = u16(header + 0x1A);
        const std::uint16_t sectorShift = u16(header + 0x1E);
        const std::uint16_t miniShift = u16(header + 0x20);
        // The shift must agree with the version: 512-byte sectors for version 3, 4096-byte sectors
        // for version 4.
        if ((version == 3 && sectorShift != 9) || (version == 4 && sectorShift != 12)
            || (version != 3 && version != 4))
            damaged("en-tête de conteneur invalide");
        if (miniShift != 6)
            damaged("en-tête de conteneur invalide");
        sectorSize = std::size_t(1) << sectorShift;
        miniSectorSize = std::size_t(1) << miniShift;
        miniCutoff = u32(header + 0x38);
        if (miniCutoff != 4096)
            damaged("en-tête de conteneur invalide");
        if (fileSize > sectorSize) {
            // Subtracting 1 before dividing counts a partial last sector but not the header: with
            // 512-byte sectors, 1536 bytes give 2 and 1537 give 3. A file no longer than one
            // sector keeps a count of 0, which readFat then rejects.
            std::uint64_t count = (fileSize - 1) / sectorSize; // the header's sector excluded
            sectorCount = std::uint32_t(std::min<std::uint64_t>(count, 0xFFFFFFF0u));
        }
    }

    // The sector numbers held in the given sectors, one after another: a FAT or a mini FAT.
    std::vector<std::uint32_t> readTable(const std::vector<std::uint32_t> &sectors) const
    {
        const std::size_t perSector = sectorSize / 4;
        std::vector<std::uint32_t> table(sectors.size() * perSector);
        std::vector<char> sector(sectorSize);
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            // Whole sectors are required here, unlike for stream data: a table sector cut short by
            // the end of the file is damage.
            readSector(sectors[i], 0, sectorSize, sector.data());
            for (std::size_t j = 0; j < perSector; ++j)
                table[i * perSector + j] = u32(sector.data() + 4 * j);
        }
        return table;
    }

    // Where the FAT's own sectors are: 109 in the header, the rest in a chain of DIFAT sectors
    // whose last entry points to the next one.
    void readFat(const char *header)
    {
        const std::uint32_t fatSectors = u32(header + 0x2C);
        std::uint32_t difatSector = u32(header + 0x44);
        const std::uint32_t difatSectors = u32(header + 0x48);
        if (fatSectors == 0 || fatSectors > sectorCount)
            damaged("table d'allocation invalide");
        std::vector<std::uint32_t> fatLocations;
        fatLocations.reserve(fatSectors);
        for (std::size_t i = 0; i < kHeaderFatEntries && fatLocations.size() < fatSectors; ++i)
            fatLocations.push_back(u32(header + 0x4C + 4 * i));
        const std::size_t perSector = sectorSize / 4;
        std::vector<char> sector(sectorSize);
        // Each DIFAT sector gives all its slots but the last, 127 for 512-byte sectors. With 200
        // FAT sectors, 109 come from the header and 91 from the first DIFAT sector. The limits on
        // n end the loop even if the DIFAT chain comes back on itself.
        for (std::uint32_t n = 0; fatLocations.size() < fatSectors; ++n) {
            if (n >= difatSectors || n >= sectorCount)
                damaged("table d'allocation incomplète");
            readSector(difatSector, 0, sectorSize, sector.data());
            for (std::size_t i = 0; i + 1 < perSector && fatLocations.size() < fatSectors; ++i)
                fatLocations.push_back(u32(sector.data() + 4 * i));
            difatSector = u32(sector.data() + 4 * (perSector - 1));
        }
        fat = readTable(fatLocations);
    }

    // One 128-byte directory entry.
    Entry entryAt(const char *p) const
    {
        Entry entry;
        std::uint16_t nameBytes = u16(p + 0x40);
        entry.type = std::uint8_t(p[0x42]);
        if (entry.type != 0) {
            if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0)
                damaged("nom invalide dans le répertoire");
            // The stored length is in bytes and includes the terminating null, which is dropped:
            // 18 bytes are 9 units, hence 8 characters.
            for (std::size_t c = 0; c + 1 < nameBytes / 2u; ++c)
                entry.name += char16_t(u16(p + 2 * c));
        }
        entry.left = u32(p + 0x44);
        entry.right = u32(p + 0x48);
        entry.child = u32(p + 0x4C);
        entry.start = u32(p + 0x74);
        // A version 3 file keeps only 32 bits of size; the high half may hold anything.
        entry.size = version == 3 ? u32(p + 0x78) : u64(p + 0x78);
        return entry;
    }

    // The directory: 128-byte entries in a chain of its own, the root's first.
    void readDirectory(std::uint32_t start)
    {
        std::vector<std::uint32_t> directory = wholeChain(start, "répertoire");
        if (directory.empty())
            damaged("répertoire vide");
        std::vector<char> entryBytes(kDirectoryEntrySize);
        const std::size_t entriesPerSector = sectorSize / kDirectoryEntrySize;
        entries.reserve(directory.size() * entriesPerSector);
        for (std::uint32_t dirSector : directory) {
            for (std::size_t k = 0; k < entriesPerSector; ++k) {
                readSector(
                    dirSector, k * kDirectoryEntrySize, kDirectoryEntrySize, entryBytes.data());
                // Unused entries are kept too, since sibling and child links refer to entries by
                // position.
                entries.push_back(entryAt(entryBytes.data()));
            }
        }
        if (entries.front().type != kRoot)
            damaged("répertoire sans racine");
    }

    // The root's children form a tree through their left and right siblings.
    void listRootChildren()
    {
        // An entry reached twice means a loop or a shared subtree; rejecting it also guarantees
        // that the walk ends. The explicit stack keeps a degenerate, list-like tree from
        // exhausting the call stack. The child links of the entries met are not followed, so
        // streams inside nested storages are not listed.
        std::vector<bool> seen(entries.size(), false);
        std::vector<std::uint32_t> pending {entries.front().child};
        while (!pending.empty()) {
            std::uint32_t id = pending.back();
            pending.pop_back();
            if (id == kNoStream)
                continue;
            if (id >= entries.size() || seen[id])
                damaged("répertoire invalide");
            seen[id] = true;
            rootChildren.push_back(id);
            pending.push_back(entries[id].left);
            pending.push_back(entries[id].right);
        }
    }

    void readMiniFat(const char *header)
    {
        const std::uint32_t miniFatStart = u32(header + 0x3C);
        const std::uint32_t miniFatSectors = u32(header + 0x40);
        // Having no mini FAT is legitimate. The table then stays empty, and chain rejects any
        // non-empty stream below the cutoff.
        if (miniFatSectors == 0 || miniFatStart == kEndOfChain)
            return;
        if (miniFatSectors > sectorCount)
            damaged("table d'allocation du mini-flux invalide");
        miniFat = readTable(chain(fat, miniFatStart, miniFatSectors, sectorCount, "mini-FAT"));
    }
};

CompoundFile::CompoundFile(std::unique_ptr<Source> source)
    : m_source(std::move(source)), m_layout(std::make_unique<Layout>())
{
    Layout &layout = *m_layout;
    // A raw pointer to the heap object, which stays put when the CompoundFile is moved and its
    // unique_ptr changes hands.
    layout.source = m_source.get();
    const std::uint64_t fileSize = m_source->size();

    char header[kHeaderSize];
    if (fileSize < kHeaderSize)
        throw workstation::Error(
            "Ce fichier n'est pas un classeur Excel (.xls)", workstation::Error::Source::Workbook);
    // 512 bytes are enough for version 4 as well: the fields used all lie there, although the
    // header occupies a 4096-byte sector.
    m_source->read(0, kHeaderSize, header);
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0)
        throw workstation::Error(
            "Ce fichier n'est pas un classeur Excel (.xls)", workstation::Error::Source::Workbook);

    layout.readGeometry(header, fileSize);
    layout.readFat(header);
    layout.readDirectory(u32(header + 0x30));
    layout.listRootChildren();
    layout.readMiniFat(header);
}

CompoundFile CompoundFile::open(const std::filesystem::path &file)
{
    return CompoundFile(std::make_unique<FileSource>(file));
}

CompoundFile CompoundFile::fromBytes(std::string_view bytes)
{
    return CompoundFile(std::make_unique<MemorySource>(bytes));
}

// Defaulted here, where Source and Layout are complete types, as deleting them through a
// unique_ptr requires.
CompoundFile::CompoundFile(CompoundFile &&) noexcept = default;
CompoundFile &CompoundFile::operator=(CompoundFile &&) noexcept = default;
CompoundFile::~CompoundFile() = default;

namespace {

bool sameName(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
            [](char16_t x, char16_t y) { return foldAscii(x) == foldAscii(y); });
}

} // namespace

bool CompoundFile::hasStream(std::u16string_view name) const
{
    for (std::uint32_t id : m_layout->rootChildren) {
        const Entry &entry = m_layout->entries[id];
        // The type is tested as well as the name, so a storage with the same name does not count
        // as a stream.
        if (entry.type == kStream && sameName(entry.name, name))
            return true;
    }
    return false;
}

// Returns nullopt when no stream has this name and throws when it exists but is damaged. The view
// points either into the Source's bytes or into storage, so it is good only while both the
// CompoundFile and storage live and storage is not modified; passing the same storage to another
// read may invalidate it.
std::optional<std::string_view> CompoundFile::readStream(
    std::u16string_view name, std::string &storage) const
{
    for (std::uint32_t id : m_layout->rootChildren) {
        const Entry &entry = m_layout->entries[id];
        if (entry.type != kStream || !sameName(entry.name, name))
            continue;
        // The size alone decides which table start refers to: 4095 bytes are in the mini stream,
        // 4096 in regular sectors.
        if (entry.size < m_layout->miniCutoff)
            return m_layout->readMini(entry, "flux", storage);
        return m_layout->readChain(entry.start, entry.size, "flux", storage);
    }
    return std::nullopt;
}

} // namespace purgeval::xls
