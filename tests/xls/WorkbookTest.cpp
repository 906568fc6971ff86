// The workbook reader on real files: the sheet the file marks active, each kind of cell
// record, shared strings split across CONTINUE records, 1904 dates, formulas' cached results,
// addresses, the last row, and files with one thing damaged.

#include "xls/Workbook.h"

#include "support/Workbooks.h"
#include "workstation/Error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace purgeval::test {

namespace fs = std::filesystem;
using xls::Workbook;

namespace {

// Passed to open beside the real scratch path, so a message quoting the path on disk instead of
// this name fails the tests.
const std::string kDisplayName = "C:\\TAVO\\ACTESTAVO.XLS";

// memcpy allows an offset that is not a multiple of 4. The bytes are taken in the host's order,
// which matches the file's on a little-endian machine; the caller must leave 4 bytes from at to
// the end.
std::uint32_t get32(const std::string &bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void put16(std::string &bytes, std::size_t at, std::uint16_t value)
{
    std::memcpy(bytes.data() + at, &value, 2);
}

void put32(std::string &bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Where a stream of a small version 3 compound file (512-byte sectors, the FAT in the header's
// list) lies in the file, for damaging one thing in a good workbook.
struct StreamMap
{
    // 0 stands for not found: the file starts with the compound header, so no directory entry can
    // lie there.
    std::size_t entryOffset = 0; // of its directory entry
    std::uint32_t size = 0;
    std::vector<std::size_t> sectorOffsets;
    std::vector<std::size_t> fatEntryOffsets; // where each of its sectors' FAT entry is

    // Stream offset 1300 is in the third sector of the chain (1300 / 512 = 2), 276 bytes into it.
    // The next stream sector may be elsewhere in the file, so the result holds up to the end of
    // this sector. An offset past the chain makes at() throw.
    std::size_t fileOffset(std::size_t streamOffset) const
    {
        return sectorOffsets.at(streamOffset / 512) + streamOffset % 512;
    }
};

// Finds the stream's directory entry, then follows its sector chain through the FAT. It needs a
// sound file: nothing here stops a chain that loops, so a damaging function must take its map
// before it changes a link. The EXPECT checks report a failure but do not stop the walk.
StreamMap mapStream(const std::string &file, const std::u16string &name)
{
    EXPECT_EQ(file[0x1E], 9) << "512-byte sectors";
    // The 512-byte header comes before sector 0, hence the + 1: sector 0 is at 512, sector 3 at
    // 2048.
    auto sectorAt = [](std::uint32_t sector) { return (std::size_t(sector) + 1) * 512; };
    std::uint32_t fatSectors = get32(file, 0x2C);
    // A FAT sector holds 128 entries of 4 bytes, and the header lists the FAT sectors from 0x4C.
    // For sector 300 that is the third FAT sector listed (300 / 128 = 2), entry 44, 176 bytes into
    // it.
    auto fatEntry = [&](std::uint32_t sector) {
        EXPECT_LT(sector / 128, fatSectors);
        return sectorAt(get32(file, 0x4C + 4 * (sector / 128))) + 4 * (sector % 128);
    };
    StreamMap map;
    // The directory is itself a chain of sectors. Values from 0xFFFFFFF0 up are taken as marks,
    // such as 0xFFFFFFFE for the end of a chain, and not as sector numbers.
    for (std::uint32_t dir = get32(file, 0x30); dir < 0xFFFFFFF0;
         dir = get32(file, fatEntry(dir))) {
        for (std::size_t k = 0; k < 4; ++k) {
            std::size_t entry = sectorAt(dir) + 128 * k;
            std::u16string entryName(name.size(), u'\0');
            std::memcpy(entryName.data(), file.data() + entry, 2 * name.size());
            // The byte at 0x42 is the kind of entry, 2 for a stream. Names are kept in UTF-16,
            // which is why the copy above takes two bytes for each unit.
            if (file[entry + 0x42] == 2 && entryName == name)
                map.entryOffset = entry;
        }
    }
    EXPECT_NE(map.entryOffset, 0u) << "no such stream";
    map.size = get32(file, map.entryOffset + 0x78);
    // The entry gives the first sector at 0x74 and the size at 0x78. The walk uses the regular
    // FAT, so the stream must not be one of the small ones (normally under 4096 bytes) that the
    // format packs into the mini stream.
    for (std::uint32_t sector = get32(file, map.entryOffset + 0x74); sector < 0xFFFFFFF0;
         sector = get32(file, fatEntry(sector))) {
        map.sectorOffsets.push_back(sectorAt(sector));
        // Both lists grow together: fatEntryOffsets[i] is where the file keeps the number of the
        // stream's sector i + 1, or the end mark for the last one.
        map.fatEntryOffsets.push_back(fatEntry(sector));
    }
    return map;
}

struct RecordAt
{
    std::uint16_t type;
    std::size_t offset; // of its header in the stream
    std::uint16_t length;
};

// The records of the Workbook stream, globals and sheets.
std::vector<RecordAt> records(const std::string &file, const StreamMap &map)
{
    std::string stream;
    for (std::size_t offset : map.sectorOffsets)
        stream += file.substr(offset, 512);
    // The last sector is copied whole; cutting to the size in the directory entry keeps its
    // padding from being read as records.
    stream.resize(map.size);
    std::vector<RecordAt> found;
    // A header takes 4 bytes, so fewer than that at the end are ignored. The step is at least 4
    // even for a record of length 0, so the loop ends; a length running past the end just finishes
    // it.
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        // Going through uint8_t keeps a byte from 0x80 up from becoming negative and setting the
        // high bits. Bytes 09 08 give 0x0809.
        std::uint16_t type =
            std::uint16_t(std::uint8_t(stream[at]) | std::uint8_t(stream[at + 1]) << 8);
        std::uint16_t length =
            std::uint16_t(std::uint8_t(stream[at + 2]) | std::uint8_t(stream[at + 3]) << 8);
        found.push_back({type, at, length});
        at += 4 + length;
    }
    return found;
}

// Returns a reference into the caller's vector, which must outlive it. With a temporary vector,
// copy the record or read its field within the same expression.
const RecordAt &firstRecord(const std::vector<RecordAt> &all, std::uint16_t type)
{
    for (const RecordAt &record : all) {
        if (record.type == type)
            return record;
    }
    // Throwing fails the test at once, so a damage is never written at a made-up offset. The
    // number is shown in decimal: 0x00FC reads as 252.
    throw std::runtime_error("no record of type " + std::to_string(type));
}

// Checks that body throws an Error of the workbook naming the file, with text and place.
void expectWorkbookError(const std::function<void()> &body, const std::string &what)
{
    // An exception of another type is not caught here and reaches GoogleTest, which reports it as
    // a failure of the test.
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const workstation::Error &error) {
        EXPECT_EQ(error.source(), workstation::Error::Source::Workbook);
        EXPECT_EQ(error.file(), kDisplayName);
        EXPECT_EQ(error.what(), what);
    }
}

} // namespace

class WorkbookFile : public ::testing::Test
{
protected:
    xls::Workbook open(const fs::path &file) { return xls::Workbook::open(file, kDisplayName); }
    fs::path write(const std::string &name, const XlsBook &book)
    {
        fs::path file = m_folder / name;
        writeWorkbook(file, book);
        return file;
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own ScratchFolder
    // object.
    ScratchFolder m_folder;
};

TEST_F(WorkbookFile, ReadsTheSheetMarkedActive)
{
    XlsBook book;
    book.sheet("Patients").text("A1", "premier");
    book.sheet("Actes").text("A1", "deuxième");
    book.sheet("Réglements").text("A1", "troisième").number("B7", 12.5, "0.00");
    // The index counts from 0, so 2 is "Réglements". The same book is written again below with 0,
    // which shows that the choice follows the file and not the order of the sheets.
    book.active = 2;
    xls::Workbook third = open(write("third.xls", book));
    EXPECT_EQ(third.sheetName(), "Réglements");
    EXPECT_EQ(third.text("A1"), "troisième");
    EXPECT_EQ(third.text("B7"), "12,50");
    EXPECT_EQ(third.lastRow(), 7);

    book.active = 0;
    xls::Workbook first = open(write("first.xls", book));
    EXPECT_EQ(first.sheetName(), "Patients");
    EXPECT_EQ(first.text("A1"), "premier");
}

TEST_F(WorkbookFile, TakesTheFirstSheetWhenTheActiveOneIsOutOfRange)
{
    XlsBook book;
    book.sheet("Un").text("A1", "premier");
    book.sheet("Deux").text("A1", "deuxième");
    book.active = 1;
    fs::path file = write("book.xls", book);
    std::string bytes = readFileBytes(file);
    StreamMap map = mapStream(bytes, u"Workbook");
    // A copy, not a reference: the vector made by records() is gone at the end of this statement.
    const RecordAt window1 = firstRecord(records(bytes, map), 0x003D);
    // 4 bytes of record header, then 10 into the body of WINDOW1. The book has tabs 0 and 1 and
    // was written with 1 active, so reading "premier" shows that the reader went back to the first
    // sheet.
    put16(bytes, map.fileOffset(window1.offset + 4 + 10), 7); // the selected tab
    writeFileBytes(file, bytes);
    EXPECT_EQ(open(file).text("A1"), "premier");
}

TEST_F(WorkbookFile, ShowsEachKindOfCellRecord)
{
    XlsBook book;
    book.sheet()
        .text("A1", "Dupont") // LABELSST
        .number("A2", 42) // RK, whole number
        .number("A3", 12.5) // RK, hundredths
        .number("A4", 3.14159265358979) // NUMBER
        .number("B5", 1) // MULRK, three cells in a row
        .number("C5", 2.25, "0.00")
        .number("D5", -7)
        .boolean("A6", true) // BOOLERR
        .boolean("B6", false)
        .blank("A7", "0.00") // BLANK
        .blank("B8", "0.00") // MULBLANK
        .blank("C8", "0.00")
        .richText("A9", {"Ma", "dame"}) // shared string with formatting runs
        .text("A10", "Crème brûlée 10 € ☺"); // UTF-16 shared string
    // The table serves twice, as what is written and as what must be shown: the names are the
    // French ones, such as #VALEUR! for #VALUE!.
    const std::pair<const char *, const char *> errors[] = {
        {"A11", "#NUL!"},
        {"A12", "#DIV/0!"},
        {"A13", "#VALEUR!"},
        {"A14", "#REF!"},
        {"A15", "#NOM?"},
        {"A16", "#NOMBRE!"},
        {"A17", "#N/A"},
    };
    for (const auto &[address, name] : errors)
        book.sheet().error(address, name);
    xls::Workbook workbook = open(write("kinds.xls", book));
    // Z99 was never written: a valid address without a cell gives the empty text, as the formatted
    // blanks do, and not an error.
    const std::pair<const char *, const char *> expected[] = {
        {"A1", "Dupont"},
        {"A2", "42"},
        {"A3", "12,5"},
        {"A4", "3,14159265358979"},
        {"B5", "1"},
        {"C5", "2,25"},
        {"D5", "-7"},
        {"A6", "VRAI"},
        {"B6", "FAUX"},
        {"A7", ""},
        {"B8", ""},
        {"C8", ""},
        {"A9", "Madame"},
        {"A10", "Crème brûlée 10 € ☺"},
        {"Z99", ""},
    };
    for (const auto &[address, text] : expected)
        EXPECT_EQ(workbook.text(address), text) << address;
    for (const auto &[address, name] : errors)
        EXPECT_EQ(workbook.text(address), name) << address;
}

TEST_F(WorkbookFile, TakesAddressesAsTheSpreadsheetDoes)
{
    XlsBook book;
    book.sheet().text("D2", "d2").text("AN17", "an17").text("IV65536", "last");
    xls::Workbook workbook = open(write("addresses.xls", book));
    EXPECT_EQ(workbook.text("D2"), "d2");
    EXPECT_EQ(workbook.text("d2"), "d2");
    EXPECT_EQ(workbook.text("$D$2"), "d2");
    EXPECT_EQ(workbook.text("AN17"), "an17");
    EXPECT_EQ(workbook.text("IV65536"), "last");
    // IW1 and A65537 are one past the last column and row, and A0 is one before the first row. The
    // others break the form of letters followed by digits, with nothing before, between or after.
    for (const char *address : {"IW1", "A0", "A65537", "", "1A", "AAA1", "A1B", " A1", "A", "12"}) {
        SCOPED_TRACE(address);
        expectWorkbookError([&] { (void)workbook.text(address); },
            std::string("Adresse de cellule invalide : ") + address
                + " - fichier C:\\TAVO\\ACTESTAVO.XLS, feuille Feuil1");
    }
}

TEST_F(WorkbookFile, ReadsSharedStringsSplitAcrossContinueRecords)
{
    // An SST record holds 8224 bytes; what follows goes on in CONTINUE records, and a string
    // cut there goes on after a flags byte of its own.
    std::string latin;
    // "é" and "°" fit in one byte each in the file, while the "€" and "œ" of the next string need
    // UTF-16. So the cuts between records fall in strings of both widths.
    for (int i = 0; latin.size() < 20000; ++i)
        latin += "Dépassement n°" + std::to_string(i) + " ";
    std::string wide;
    for (int i = 0; wide.size() < 30000; ++i)
        wide += "€" + std::to_string(i) + "œ";
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back("Patient " + std::to_string(i) + (i % 7 == 0 ? " ☺" : ""));
    XlsBook book;
    XlsSheet &sheet = book.sheet();
    // The 9000 counts UTF-8 bytes and must not cut a character. Pieces 0 to 999 take 60 + 630 +
    // 7200 = 7890 bytes, the next ones 9 each; 1110 more bytes are 123 pieces and 3 bytes, just
    // after the "€" of piece 1123. Check this again if the pieces or the number change.
    sheet.text("A1", latin).text("A2", wide).richText("A3", {wide.substr(0, 9000), latin});
    for (std::size_t i = 0; i < many.size(); ++i)
        sheet.text("B" + std::to_string(i + 1), many[i]);
    fs::path file = write("strings.xls", book);

    std::string bytes = readFileBytes(file);
    std::vector<RecordAt> all = records(bytes, mapStream(bytes, u"Workbook"));
    // firstRecord returns an element of all, so the difference of addresses is its index, and sst
    // + 1 is the record right after the SST.
    std::size_t sst = std::size_t(&firstRecord(all, 0x00FC) - all.data());
    ASSERT_EQ(all.at(sst + 1).type, 0x003C) << "the shared strings go on in CONTINUE records";

    xls::Workbook workbook = open(file);
    EXPECT_EQ(workbook.text("A1"), latin);
    EXPECT_EQ(workbook.text("A2"), wide);
    EXPECT_EQ(workbook.text("A3"), wide.substr(0, 9000) + latin);
    // ASSERT stops at the first wrong string; one slip in the table would otherwise be reported
    // for the thousands that follow.
    for (std::size_t i = 0; i < many.size(); ++i)
        ASSERT_EQ(workbook.text("B" + std::to_string(i + 1)), many[i]) << i;
}

TEST_F(WorkbookFile, ReadsDatesOfThe1904System)
{
    XlsBook book;
    book.sheet()
        .date("A1", "2005-12-25")
        .date("A2", "1904-01-01")
        .date("A3", "2005-12-25T18:30:00", "dd/mm/yyyy hh:mm")
        .date("A4", "2005-12-25", "General");
    xls::Workbook dates1900 = open(write("1900.xls", book));
    book.dates1904 = true;
    xls::Workbook dates1904 = open(write("1904.xls", book));
    for (xls::Workbook *workbook : {&dates1900, &dates1904}) {
        EXPECT_EQ(workbook->text("A1"), "25/12/2005");
        EXPECT_EQ(workbook->text("A2"), "01/01/1904");
        EXPECT_EQ(workbook->text("A3"), "25/12/2005 18:30");
    }
    // The serial numbers differ by the 1462 days between the two systems.
    EXPECT_EQ(dates1900.text("A4"), "38711");
    EXPECT_EQ(dates1904.text("A4"), "37249");
}

TEST_F(WorkbookFile, ShowsTheCachedResultsOfFormulas)
{
    XlsBook book;
    // The reader shows the result stored with a formula, so the file must come from a writer that
    // calculates it; the default writer refuses formulas.
    book.writer = XlsWriter::LibreOffice;
    book.sheet()
        .number("A1", 10)
        .number("B1", 2.5)
        .formula("C1", "A1*B1", "0.00")
        .formula("D1", "\"Total ; \"&A1") // text result, in a STRING record
        .formula("E1", "A1>B1")
        .formula("F1", "A1<B1")
        .formula("G1", "A1/0")
        .formula("H1", "NA()")
        .formula("I1", "\"\"")
        .formula("J1", "DATE(2005,12,25)", "dd/mm/yyyy")
        .formula("K1", "REPT(\"ab\",5000)"); // a result string longer than one record
    xls::Workbook workbook = open(write("formulas.xls", book));
    EXPECT_EQ(workbook.text("C1"), "25,00");
    EXPECT_EQ(workbook.text("D1"), "Total ; 10");
    EXPECT_EQ(workbook.text("E1"), "VRAI");
    EXPECT_EQ(workbook.text("F1"), "FAUX");
    EXPECT_EQ(workbook.text("G1"), "#DIV/0!");
    EXPECT_EQ(workbook.text("H1"), "#N/A");
    EXPECT_EQ(workbook.text("I1"), "");
    EXPECT_EQ(workbook.text("J1"), "25/12/2005");
    std::string repeated;
    // 10000 characters in all, more than the 8224 bytes one record can hold.
    for (int i = 0; i < 5000; ++i)
        repeated += "ab";
    EXPECT_EQ(workbook.text("K1"), repeated);
}

TEST_F(WorkbookFile, LastRowIsTheLastThatShowsSomething)
{
    XlsBook book;
    book.sheet()
        .text("C40", "dernier")
        .number("A12", 5)
        .blank("D50", "0.00") // formatted, no value
        .text("E55", "") // the empty text
        .number("F60", 7, ";;;"); // a value that shows nothing
    // Rows 50, 55 and 60 have cells, yet none shows a character, so C40 decides. It is written
    // before A12: the order in which cells are added must not matter.
    EXPECT_EQ(open(write("last.xls", book)).lastRow(), 40);

    XlsBook empty;
    empty.sheet().blank("A3", "0.00");
    // Rows count from 1, so 0 says that the sheet shows nothing at all.
    EXPECT_EQ(open(write("empty.xls", empty)).lastRow(), 0);
}

TEST_F(WorkbookFile, ReadsASheetOfTheActsExportSize)
{
    // 21032 rows, as many as the acts import reads: a file and a table of cells past the 2 MB
    // from which the reader asks for huge pages.
    XlsBook book;
    XlsSheet &sheet = book.sheet("ACTESTAVO");
    for (int row = 1; row <= 21032; ++row) {
        std::string r = std::to_string(row);
        sheet.number("A" + r, row)
            .text("B" + r, "Patient " + r)
            .number("C" + r, row * 0.25, "0.00")
            .date("D" + r, "2005-12-25")
            .text("E" + r, row % 7 == 0 ? "" : "SC")
            .number("F" + r, 1000 + row % 13)
            .text("H" + r, "SC" + std::to_string(row % 40))
            .text("AN" + r, row % 3 == 0 ? "F" : "E");
    }
    fs::path file = write("actes.xls", book);
    // Guards the purpose of the test: if the file shrank under 2097152 bytes, the checks below
    // would pass without reaching the large-file case.
    ASSERT_GT(fs::file_size(file), std::uintmax_t(2) << 20);
    xls::Workbook workbook = open(file);
    EXPECT_EQ(workbook.lastRow(), 21032);
    // Both ends of the sheet and some rows inside; row 7 is the one here whose column E was
    // written empty.
    for (int row : {1, 2, 7, 10000, 21031, 21032}) {
        SCOPED_TRACE(row);
        std::string r = std::to_string(row);
        EXPECT_EQ(workbook.text("A" + r), r);
        EXPECT_EQ(workbook.text("B" + r), "Patient " + r);
        EXPECT_EQ(workbook.text("D" + r), "25/12/2005");
        EXPECT_EQ(workbook.text("E" + r), row % 7 == 0 ? "" : "SC");
        EXPECT_EQ(workbook.text("AN" + r), row % 3 == 0 ? "F" : "E");
    }
    // 21032 * 0.25 = 5258, shown with the two decimals of its format and no thousands separator.
    EXPECT_EQ(workbook.text("C21032"), "5258,00");
    EXPECT_EQ(workbook.text("A21033"), "");
}

// Damaged files: a good workbook with one thing changed.
struct Damage
{
    const char *name;
    // Changes the bytes of a good workbook in place; it may also change their number.
    void (*damage)(std::string &bytes);
    const char *error;
    // Appended as it stands right after the file name, so it starts with a comma, or is empty when
    // the error concerns the whole file.
    const char *place; // after the file: sheet and cell, when known
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damage.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Damage &row, std::ostream *out)
{
    *out << row.name;
}

class DamagedWorkbook : public ::testing::TestWithParam<Damage>
{
};

TEST_P(DamagedWorkbook, IsAClearErrorNamingTheFile)
{
    ScratchFolder folder;
    XlsBook book;
    XlsSheet &sheet = book.sheet("Actes");
    // The rows make the stream long enough for the chain damages, which need at least four
    // sectors. A1 is a text, so the first LABELSST record is that cell, the one named in the
    // expected places.
    for (int row = 1; row <= 400; ++row) {
        sheet.text("A" + std::to_string(row), "Acte " + std::to_string(row))
            .number("B" + std::to_string(row), row * 1.5)
            .text("C" + std::to_string(row), "C");
    }
    fs::path file = folder / "damaged.xls";
    writeWorkbook(file, book);
    std::string bytes = readFileBytes(file);
    GetParam().damage(bytes);
    writeFileBytes(file, bytes);
    const std::string expected =
        std::string(GetParam().error) + " - fichier " + kDisplayName + GetParam().place;
    // The same damaged bytes go through both ways in, from the disk and from memory, and must give
    // the same message, word for word.
    expectWorkbookError([&] { (void)xls::Workbook::open(file, kDisplayName); }, expected);
    expectWorkbookError([&] { (void)xls::Workbook::fromBytes(bytes, kDisplayName); }, expected);
}

// Where the first record of a type is in the file, plus at bytes into it.
std::size_t recordAt(const std::string &bytes, std::uint16_t type, std::size_t at)
{
    // The map is made from the bytes as they are at each call. The at argument counts from the
    // record's header: 0 is the type, 2 the length, and the body starts at 4.
    StreamMap map = mapStream(bytes, u"Workbook");
    return map.fileOffset(firstRecord(records(bytes, map), type).offset + at);
}

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kLabelSst = 0x00FD;

void emptyFile(std::string &bytes)
{
    bytes.clear();
}
void textFile(std::string &bytes)
{
    // Longer than the 512-byte header, so the content is what must be refused and not a file too
    // short to hold one.
    bytes = std::string(2000, 'x');
}
void truncatedToHalf(std::string &bytes)
{
    // The header stays whole, but sectors that the file still refers to are gone.
    bytes.resize(bytes.size() / 2);
}
void sectorChainLoops(std::string &bytes)
{
    StreamMap map = mapStream(bytes, u"Workbook");
    // Entry 1 holds the number of stream sector 2. Copied into entry 3, it makes the chain run 0,
    // 1, 2, 3, 2, 3 and so on without an end mark.
    put32(bytes, map.fatEntryOffsets.at(3), get32(bytes, map.fatEntryOffsets.at(1)));
}
void sectorChainEndsEarly(std::string &bytes)
{
    // 0xFFFFFFFE ends the chain after stream sectors 0, 1 and 2: 1536 bytes, fewer than the size
    // still given by the directory entry.
    put32(bytes, mapStream(bytes, u"Workbook").fatEntryOffsets.at(2), 0xFFFFFFFE);
}
void sectorOutOfTheFile(std::string &bytes)
{
    // Below the range of marks, so it counts as a real sector number, one that would lie 8 GiB
    // into the file.
    put32(bytes, mapStream(bytes, u"Workbook").fatEntryOffsets.at(2), 0x00FFFFFF);
}
void noWorkbookStream(std::string &bytes)
{
    // Two bytes for each letter put the eighth one, "k", at 14.
    bytes[mapStream(bytes, u"Workbook").entryOffset + 14] = 'x'; // "Workboox"
}
void excel95BookStream(std::string &bytes)
{
    std::size_t entry = mapStream(bytes, u"Workbook").entryOffset;
    // 10 bytes are the four UTF-16 letters and their terminator. The length at 0x40 counts bytes
    // with the terminator, so it must change too; the old letters after the terminator no longer
    // count.
    std::memcpy(bytes.data() + entry, u"Book", 10);
    put16(bytes, entry + 0x40, 10);
}
void biff5Version(std::string &bytes)
{
    // The version is the first field of the BOF body: 0x0600 in an Excel 97-2003 file, 0x0500 in
    // the one before. The first BOF belongs to the globals, not to a sheet.
    put16(bytes, recordAt(bytes, kBof, 4), 0x0500);
}
void encrypted(std::string &bytes)
{
    // The length stays as it was, so the records after this one are still found in their places.
    put16(bytes, recordAt(bytes, kWindow1, 0), 0x002F); // WINDOW1 becomes FILEPASS
}
void recordPastTheStream(std::string &bytes)
{
    // The length then claims 65535 bytes. This is an error while fewer than that follow in the
    // stream, so a much larger test sheet could make it fit.
    put16(bytes, recordAt(bytes, kSst, 2), 0xFFFF);
}
void sheetOffsetOutOfTheStream(std::string &bytes)
{
    // The first 4 bytes of the body are the sheet's position in the stream. The name after them is
    // untouched, which is why the error can still say "feuille Actes".
    put32(bytes, recordAt(bytes, kBoundSheet, 4), 0x7FFFFFFF);
}
void sharedStringMissing(std::string &bytes)
{
    // After the header come row, column and format, 2 bytes each, then the index of the string.
    // The book has at most 800 texts, far fewer than 99999.
    put32(bytes, recordAt(bytes, kLabelSst, 4 + 6), 99999); // the first LABELSST is A1
}
void cellRecordTooShort(std::string &bytes)
{
    // A LABELSST body takes 10 bytes. With 7 the row and column are still there and the index is
    // cut, so the error can name cell A1.
    put16(bytes, recordAt(bytes, kLabelSst, 2), 7);
}
void columnPastIV(std::string &bytes)
{
    // Columns count from 0 in the file and IV is 255. Column 300 has no address to show, so the
    // expected place gives the row alone.
    put16(bytes, recordAt(bytes, kLabelSst, 4 + 2), 300);
}

// clang-format off
const Damage kDamages[] = {
    {"EmptyFile", emptyFile, "Ce fichier n'est pas un classeur Excel (.xls)", ""},
    {"TextFile", textFile, "Ce fichier n'est pas un classeur Excel (.xls)", ""},
    {"TruncatedToHalf", truncatedToHalf, "Le classeur est endommagé : secteur hors du fichier", ""},
    {"SectorChainLoops", sectorChainLoops,
     "Le classeur est endommagé : chaîne de secteurs invalide (flux)", ""},
    {"SectorChainEndsEarly", sectorChainEndsEarly,
     "Le classeur est endommagé : chaîne de secteurs trop courte (flux)", ""},
    {"SectorOutOfTheFile", sectorOutOfTheFile,
     "Le classeur est endommagé : chaîne de secteurs invalide (flux)", ""},
    {"NoWorkbookStream", noWorkbookStream, "Ce fichier n'est pas un classeur Excel (.xls)", ""},
    {"Excel95BookStream", excel95BookStream,
     "Le classeur est d'une version d'Excel antérieure à 97 et ne peut pas être lu : "
     "enregistrez-le au format Excel 97-2003", ""},
    {"Biff5Version", biff5Version,
     "Le classeur est d'une version d'Excel antérieure à 97 et ne peut pas être lu : "
     "enregistrez-le au format Excel 97-2003", ""},
    {"Encrypted", encrypted,
     "Le classeur est protégé par un mot de passe et ne peut pas être lu : enregistrez-le sans "
     "mot de passe", ""},
    {"RecordPastTheStream", recordPastTheStream, "Le classeur est endommagé : flux tronqué", ""},
    {"SheetOffsetOutOfTheStream", sheetOffsetOutOfTheStream,
     "Le classeur est endommagé : position de feuille hors du flux", ", feuille Actes"},
    {"SharedStringMissing", sharedStringMissing,
     "Le classeur est endommagé : chaîne partagée absente", ", feuille Actes, cellule A1"},
    {"CellRecordTooShort", cellRecordTooShort,
     "Le classeur est endommagé : enregistrement LABELSST trop court", ", feuille Actes, cellule A1"},
    {"ColumnPastIV", columnPastIV,
     "Le classeur est endommagé : colonne au-delà de IV", ", feuille Actes, ligne 1"},
};
// clang-format on

std::string damageName(const ::testing::TestParamInfo<Damage> &row)
{
    // GoogleTest makes this part of the test's name, so each Damage name must be unique and made
    // of letters, digits and underscores.
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedWorkbook, ::testing::ValuesIn(kDamages), damageName);

TEST_F(WorkbookFile, AMissingFileIsAnErrorNamingIt)
{
    // Nothing was written under this name. The message ends with the file, as no sheet or cell is
    // known yet.
    expectWorkbookError([&] { (void)open(m_folder / "absent.xls"); },
        "Classeur introuvable - fichier " + kDisplayName);
}

} // namespace purgeval::test
