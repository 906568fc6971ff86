// Reading a workbook: the compound document's Workbook stream, its globals (shared strings,
// number formats, XF records, the sheet list, the active tab, the date system), then the
// records of the active sheet alone, from its BOF to its EOF. Cells are kept compact and
// sorted, with an index of rows; a cell's displayed text is made when it is asked for, under
// the format its XF gives. Other sheets are never read.

#include "xls/Workbook.h"

#include "Biff8Reader.h"
#include "CompoundFile.h"
#include "HugePageAllocator.h"
#include "workstation/Characters.h"
#include "workstation/Error.h"
#include "xls/CellFormat.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace purgeval::xls {

using namespace biff;

namespace {

enum class CellKind : std::uint8_t { Number, Text, Boolean, Error };

// One cell that has a value; blank cells are not kept, since they show nothing whatever their
// format. 16 bytes, so that a sheet of a million cells stays small.
struct Cell
{
    std::uint32_t position; // row << 8 | column, both from 0
    std::uint16_t xf;
    CellKind kind;
    std::uint8_t code; // Boolean value or error code
    union {
        double number;
        std::uint32_t string; // index in the sheet's strings
    };
};
static_assert(sizeof(Cell) == 16);

constexpr std::uint32_t kColumns = 256;
constexpr std::uint32_t kRows = 65536;

std::uint32_t positionOf(std::uint32_t row, std::uint32_t column)
{
    return row << 8 | column;
}

std::string columnLetters(std::uint32_t column)
{
    std::string letters;
    if (column >= 26)
        letters += char('A' + column / 26 - 1);
    letters += char('A' + column % 26);
    return letters;
}

std::uint16_t read16(const char *p)
{
    return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8);
}

std::uint32_t read32(const char *p)
{
    return std::uint32_t(read16(p)) | std::uint32_t(read16(p + 2)) << 16;
}

double readDouble(const char *p)
{
    std::uint64_t bits = std::uint64_t(read32(p)) | std::uint64_t(read32(p + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An RK number: a 30-bit integer or the high 30 bits of a double, maybe divided by 100.
double rkValue(std::uint32_t rk)
{
    double value;
    if (rk & 0x02) {
        value = double(std::int32_t(rk) >> 2);
    } else {
        std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 0x01 ? value / 100 : value;
}

std::string errorText(std::uint8_t code)
{
    switch (code) {
    case 0x00:
        return "#NUL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALEUR!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NOM?";
    case 0x24:
        return "#NOMBRE!";
    default:
        return "#N/A";
    }
}

[[noreturn]] void notAWorkbook()
{
    throw workstation::Error(
        "Ce fichier n'est pas un classeur Excel (.xls)", workstation::Error::Source::Workbook);
}

[[noreturn]] void olderFormat()
{
    throw workstation::Error(
        "Le classeur est d'une version d'Excel antérieure à 97 et ne peut pas être lu : "
        "enregistrez-le au "
        "format Excel 97-2003",
        workstation::Error::Source::Workbook);
}

struct SheetEntry
{
    std::uint32_t offset;
    std::uint8_t type;
    std::string name;
};

} // namespace

struct Workbook::Sheet
{
    std::string displayName;
    std::string name;
    bool dates1904 = false;
    std::vector<Cell, HugePageAllocator<Cell>> cells; // by position
    // Where each row's cells begin in cells, and one past the last row's end.
    std::vector<std::uint32_t> rowStarts;
    std::string characters; // every string, one after the other
    std::vector<std::uint32_t> stringEnds;
    std::vector<CellFormat> formats; // formats[0] is General
    std::vector<std::uint16_t> xfFormat; // the format of each XF
    mutable std::optional<std::int32_t> lastRow;

    std::uint32_t addString(std::string_view text)
    {
        characters += text;
        stringEnds.push_back(std::uint32_t(characters.size()));
        return std::uint32_t(stringEnds.size() - 1);
    }
    std::string_view string(std::uint32_t index) const
    {
        std::uint32_t start = index == 0 ? 0 : stringEnds[index - 1];
        return std::string_view(characters).substr(start, stringEnds[index] - start);
    }
    const CellFormat &formatOf(std::uint16_t xf) const
    {
        return xf < xfFormat.size() ? formats[xfFormat[xf]] : formats[0];
    }
    std::string display(const Cell &cell) const
    {
        switch (cell.kind) {
        case CellKind::Number:
            return formatOf(cell.xf).number(cell.number, dates1904);
        case CellKind::Text:
            return formatOf(cell.xf).text(string(cell.string));
        case CellKind::Boolean:
            return cell.code ? "VRAI" : "FAUX";
        case CellKind::Error:
            return errorText(cell.code);
        }
        return {};
    }
};

namespace {

// Reads the workbook globals and the active sheet's records into sheet.
class Loader
{
public:
    Loader(std::string_view stream, Workbook::Sheet &sheet) : m_stream(stream), m_sheet(sheet) { }

    void load()
    {
        std::vector<SheetEntry> entries = readGlobals();
        if (entries.empty())
            throw workstation::Error(
                "Le classeur ne contient aucune feuille", workstation::Error::Source::Workbook);
        std::size_t active = m_activeTab < entries.size() ? m_activeTab : 0;
        const SheetEntry &entry = entries[active];
        m_sheet.name = entry.name;
        try {
            // 0 is a worksheet (or dialog), 1 an Excel 4 macro sheet; both hold cells.
            if (entry.type != 0 && entry.type != 1)
                throw workstation::Error("La feuille active n'est pas une feuille de calcul",
                    workstation::Error::Source::Workbook);
            readSheet(entry.offset);
        } catch (workstation::Error &error) {
            error.inTable(entry.name);
            throw;
        }
        compileFormats();
    }

private:
    void checkBof(const Record &record, std::uint16_t expectedType)
    {
        if (record.type == 0x0009 || record.type == 0x0209 || record.type == 0x0409)
            olderFormat();
        if (record.type != kBof || record.data.size() < 4)
            damaged("début de flux invalide");
        std::uint16_t version = read16(record.data.data());
        std::uint16_t type = read16(record.data.data() + 2);
        if (version == 0x0500 || version < 0x0500)
            olderFormat();
        if (version != 0x0600)
            damaged("version de classeur inconnue");
        if (expectedType == 0x0005 && type != 0x0005)
            damaged("début de classeur invalide");
        if (expectedType == 0x0010 && type != 0x0010 && type != 0x0040) {
            if (type == 0x0020)
                throw workstation::Error("La feuille active n'est pas une feuille de calcul",
                    workstation::Error::Source::Workbook);
            damaged("début de feuille invalide");
        }
    }

    std::vector<SheetEntry> readGlobals()
    {
        RecordReader reader(m_stream);
        Record record;
        if (!reader.next(record))
            damaged("flux vide");
        checkBof(record, 0x0005);
        std::vector<SheetEntry> entries;
        bool window1Seen = false;
        while (true) {
            if (!reader.next(record))
                damaged("flux tronqué");
            switch (record.type) {
            case kEof:
                return entries;
            case kFilePass:
                throw workstation::Error(
                    "Le classeur est protégé par un mot de passe et ne peut pas être lu : "
                    "enregistrez-le sans "
                    "mot de passe",
                    workstation::Error::Source::Workbook);
            case kDateMode:
                if (record.data.size() < 2)
                    damaged("enregistrement DATEMODE trop court");
                m_sheet.dates1904 = read16(record.data.data()) == 1;
                break;
            case kWindow1:
                if (!window1Seen) {
                    if (record.data.size() < 12)
                        damaged("enregistrement WINDOW1 trop court");
                    m_activeTab = read16(record.data.data() + 10);
                    window1Seen = true;
                }
                break;
            case kFormat: {
                Cursor cursor(gather(record, reader), "FORMAT");
                std::uint16_t index = cursor.u16();
                m_formatCodes[index] = cursor.string16();
                break;
            }
            case kXf: {
                if (record.data.size() < 4)
                    damaged("enregistrement XF trop court");
                if (m_xfFormatIndex.size() < 0xFFFF)
                    m_xfFormatIndex.push_back(read16(record.data.data() + 2));
                break;
            }
            case kBoundSheet: {
                Cursor cursor(record.data, "BOUNDSHEET");
                SheetEntry entry;
                entry.offset = cursor.u32();
                cursor.u8(); // visibility: a hidden sheet may still be the active one
                entry.type = cursor.u8();
                entry.name = cursor.string8();
                entries.push_back(std::move(entry));
                break;
            }
            case kSst:
                readSharedStrings(gather(record, reader));
                break;
            default:
                break;
            }
        }
    }

    static std::vector<std::string_view> gather(const Record &record, RecordReader &reader)
    {
        std::vector<std::string_view> fragments {record.data};
        for (std::string_view more : reader.continuations())
            fragments.push_back(more);
        return fragments;
    }

    void readSharedStrings(std::vector<std::string_view> fragments)
    {
        std::size_t bytes = 0;
        for (std::string_view fragment : fragments)
            bytes += fragment.size();
        Cursor cursor(std::move(fragments), "SST");
        cursor.u32(); // references to shared strings in the workbook
        std::uint32_t unique = cursor.u32();
        // Each string takes at least 3 bytes: the count cannot ask for more than the data holds.
        m_sheet.stringEnds.reserve(std::min<std::size_t>(unique, bytes / 3));
        m_sheet.characters.reserve(bytes);
        for (std::uint32_t i = 0; i < unique && !cursor.atEnd(); ++i) {
            cursor.appendString16(m_sheet.characters);
            m_sheet.stringEnds.push_back(std::uint32_t(m_sheet.characters.size()));
        }
        m_sharedStrings = std::uint32_t(m_sheet.stringEnds.size());
    }

    void readSheet(std::uint32_t offset)
    {
        if (offset >= m_stream.size())
            damaged("position de feuille hors du flux");
        // Room for as many cells as the rest of the stream could hold (6 bytes a cell at the
        // least, in MULRK records): only the pages that cells fill take memory.
        m_sheet.cells.reserve((m_stream.size() - offset) / 6 + 1);
        RecordReader reader(m_stream, offset);
        Record record;
        if (!reader.next(record))
            damaged("feuille vide");
        checkBof(record, 0x0010);
        int depth = 1;
        std::optional<std::size_t> pendingString; // a formula whose text comes in STRING
        while (true) {
            if (!reader.next(record))
                damaged("flux tronqué");
            if (record.type == kBof) {
                ++depth; // an embedded chart's records, up to its own EOF
                continue;
            }
            if (record.type == kEof) {
                if (--depth == 0)
                    break;
                continue;
            }
            if (depth > 1)
                continue;
            if (record.type == kString) {
                Cursor cursor(gather(record, reader), "STRING");
                std::string text = cursor.string16();
                if (pendingString)
                    m_sheet.cells[*pendingString].string = m_sheet.addString(text);
                pendingString.reset();
                continue;
            }
            if (isCellRecord(record.type))
                pendingString.reset();
            readCell(record, reader, pendingString);
        }
        auto &cells = m_sheet.cells;
        auto byPosition = [](const Cell &a, const Cell &b) { return a.position < b.position; };
        if (!std::is_sorted(cells.begin(), cells.end(), byPosition))
            std::stable_sort(cells.begin(), cells.end(), byPosition);
        // A cell written twice shows its last value.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (kept > 0 && cells[kept - 1].position == cells[i].position)
                cells[kept - 1] = cells[i];
            else
                cells[kept++] = cells[i];
        }
        cells.resize(kept);
        std::uint32_t rows = cells.empty() ? 0 : (cells.back().position >> 8) + 1;
        m_sheet.rowStarts.assign(rows + 1, 0);
        std::size_t i = 0;
        for (std::uint32_t row = 0; row <= rows; ++row) {
            while (i < cells.size() && (cells[i].position >> 8) < row)
                ++i;
            m_sheet.rowStarts[row] = std::uint32_t(i);
        }
    }

    static bool isCellRecord(std::uint16_t type)
    {
        switch (type) {
        case kLabelSst:
        case kNumber:
        case kRk:
        case kMulRk:
        case kBoolErr:
        case kFormula:
        case kLabel:
        case kRString:
        case kBlank:
        case kMulBlank:
            return true;
        default:
            return false;
        }
    }

    // The row, column and XF at the start of a cell record, checked.
    Cell cellHeader(std::string_view data, std::size_t minimum, const char *name)
    {
        if (data.size() < 6)
            damaged(std::string("enregistrement ") + name + " trop court");
        std::uint32_t row = read16(data.data());
        std::uint32_t column = read16(data.data() + 2);
        if (column >= kColumns) {
            workstation::Error error("Le classeur est endommagé : colonne au-delà de IV",
                workstation::Error::Source::Workbook);
            error.atRow(row + 1);
            throw error;
        }
        if (data.size() < minimum) {
            workstation::Error error(
                std::string("Le classeur est endommagé : enregistrement ") + name + " trop court",
                workstation::Error::Source::Workbook);
            error.inField(columnLetters(column)).atRow(row + 1);
            throw error;
        }
        Cell cell {};
        cell.position = positionOf(row, column);
        cell.xf = read16(data.data() + 4);
        return cell;
    }

    [[noreturn]] static void damagedCell(const Cell &cell, const std::string &what)
    {
        workstation::Error error(
            "Le classeur est endommagé : " + what, workstation::Error::Source::Workbook);
        error.inField(columnLetters(cell.position & 0xFF)).atRow((cell.position >> 8) + 1);
        throw error;
    }

    // The cells of one cell record, added to the sheet's; a blank has no value and shows
    // nothing.
    void readCell(
        const Record &record, RecordReader &reader, std::optional<std::size_t> &pendingString)
    {
        std::string_view data = record.data;
        auto &cells = m_sheet.cells;
        switch (record.type) {
        case kLabelSst: {
            Cell cell = cellHeader(data, 10, "LABELSST");
            std::uint32_t index = read32(data.data() + 6);
            if (index >= m_sharedStrings)
                damagedCell(cell, "chaîne partagée absente");
            cell.kind = CellKind::Text;
            cell.string = index;
            cells.push_back(cell);
            break;
        }
        case kNumber: {
            Cell cell = cellHeader(data, 14, "NUMBER");
            cell.kind = CellKind::Number;
            cell.number = readDouble(data.data() + 6);
            cells.push_back(cell);
            break;
        }
        case kRk: {
            Cell cell = cellHeader(data, 10, "RK");
            cell.kind = CellKind::Number;
            cell.number = rkValue(read32(data.data() + 6));
            cells.push_back(cell);
            break;
        }
        case kMulRk:
            readMulRk(data);
            break;
        case kBoolErr: {
            Cell cell = cellHeader(data, 8, "BOOLERR");
            cell.kind = data[7] ? CellKind::Error : CellKind::Boolean;
            cell.code = std::uint8_t(data[6]);
            cells.push_back(cell);
            break;
        }
        case kFormula:
            cells.push_back(formulaCell(data, pendingString));
            break;
        case kLabel:
        case kRString:
            cells.push_back(labelCell(record, reader));
            break;
        default:
            break;
        }
    }

    // A row of numbers in RK form, each with its own format, one column after another.
    void readMulRk(std::string_view data)
    {
        Cell first = cellHeader(data, 6, "MULRK");
        std::size_t count = (data.size() - 6) / 6;
        std::uint32_t column = first.position & 0xFF;
        std::uint32_t last = read16(data.data() + data.size() - 2);
        if ((data.size() - 6) % 6 != 0 || last != column + count - 1 || last >= kColumns)
            damagedCell(first, "enregistrement MULRK incohérent");
        for (std::size_t i = 0; i < count; ++i) {
            const char *p = data.data() + 4 + 6 * i;
            Cell cell {};
            cell.position = first.position + std::uint32_t(i);
            cell.xf = read16(p);
            cell.kind = CellKind::Number;
            cell.number = rkValue(read32(p + 2));
            m_sheet.cells.push_back(cell);
        }
    }

    // A formula's cached result: a number, or (marked by 0xFFFF in its last two bytes) a text,
    // Boolean, error or the empty text. A text result comes in the STRING record that follows:
    // pendingString is then the place the cell will take.
    Cell formulaCell(std::string_view data, std::optional<std::size_t> &pendingString)
    {
        Cell cell = cellHeader(data, 20, "FORMULA");
        const char *result = data.data() + 6;
        if (read16(result + 6) != 0xFFFF) {
            cell.kind = CellKind::Number;
            cell.number = readDouble(result);
            return cell;
        }
        switch (std::uint8_t(result[0])) {
        case 0: // text, in the STRING record that follows
            cell.kind = CellKind::Text;
            cell.string = m_sheet.addString("");
            pendingString = m_sheet.cells.size();
            break;
        case 1:
            cell.kind = CellKind::Boolean;
            cell.code = std::uint8_t(result[2]);
            break;
        case 2:
            cell.kind = CellKind::Error;
            cell.code = std::uint8_t(result[2]);
            break;
        default: // 3, the empty text
            cell.kind = CellKind::Text;
            cell.string = m_sheet.addString("");
            break;
        }
        return cell;
    }

    // A text kept in the cell's own record (LABEL, or RSTRING with its formatting runs), which
    // may go on in CONTINUE records; a damaged text names its cell.
    Cell labelCell(const Record &record, RecordReader &reader)
    {
        const char *name = record.type == kLabel ? "LABEL" : "RSTRING";
        Cell cell = cellHeader(record.data, 9, name);
        std::vector<std::string_view> fragments {record.data.substr(6)};
        for (std::string_view more : reader.continuations())
            fragments.push_back(more);
        Cursor cursor(std::move(fragments), name);
        try {
            cell.kind = CellKind::Text;
            cell.string = m_sheet.addString(cursor.string16());
        } catch (workstation::Error &error) {
            error.inField(columnLetters(cell.position & 0xFF)).atRow((cell.position >> 8) + 1);
            throw;
        }
        return cell;
    }

    void compileFormats()
    {
        std::map<std::uint16_t, std::uint16_t> compiled; // format index -> position in formats
        m_sheet.formats.emplace_back("General");
        compiled[0] = 0;
        m_sheet.xfFormat.reserve(m_xfFormatIndex.size());
        for (std::uint16_t index : m_xfFormatIndex) {
            auto found = compiled.find(index);
            if (found == compiled.end()) {
                // The short date shows day first whatever the file says: 14 is the
                // workstation's short date, dd/mm/yyyy here.
                auto code = m_formatCodes.find(index);
                std::string_view text = index != 14 && code != m_formatCodes.end()
                    ? std::string_view(code->second)
                    : CellFormat::builtinCode(index);
                m_sheet.formats.emplace_back(text);
                found = compiled.emplace(index, std::uint16_t(m_sheet.formats.size() - 1)).first;
            }
            m_sheet.xfFormat.push_back(found->second);
        }
    }

    std::string_view m_stream;
    Workbook::Sheet &m_sheet;
    std::size_t m_activeTab = 0;
    std::uint32_t m_sharedStrings = 0;
    std::map<std::uint16_t, std::string> m_formatCodes;
    std::vector<std::uint16_t> m_xfFormatIndex;
};

std::unique_ptr<Workbook::Sheet> load(const CompoundFile &file, const std::string &displayName)
{
    std::string storage;
    std::optional<std::string_view> stream = file.readStream(u"Workbook", storage);
    if (!stream) {
        if (file.hasStream(u"Book"))
            olderFormat();
        notAWorkbook();
    }
    auto sheet = std::make_unique<Workbook::Sheet>();
    sheet->displayName = displayName;
    Loader(*stream, *sheet).load();
    return sheet;
}

} // namespace

Workbook::Workbook(std::unique_ptr<Sheet> sheet) : m_sheet(std::move(sheet)) { }
Workbook::Workbook(Workbook &&) noexcept = default;
Workbook &Workbook::operator=(Workbook &&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::open(const std::filesystem::path &file, const std::string &displayName)
{
    try {
        return Workbook(load(CompoundFile::open(file), displayName));
    } catch (workstation::Error &error) {
        error.inFile(displayName);
        throw;
    }
}

Workbook Workbook::fromBytes(std::string_view bytes, const std::string &displayName)
{
    try {
        return Workbook(load(CompoundFile::fromBytes(bytes), displayName));
    } catch (workstation::Error &error) {
        error.inFile(displayName);
        throw;
    }
}

const std::string &Workbook::sheetName() const
{
    return m_sheet->name;
}

std::string Workbook::text(std::string_view address) const
{
    // Column letters A to IV and a row number 1 to 65536, each maybe after "$", letters in
    // either case, as the spreadsheet's Range takes them.
    std::size_t i = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    std::size_t letters = 0;
    std::size_t digits = 0;
    if (i < address.size() && address[i] == '$')
        ++i;
    while (i < address.size() && letters < 3) {
        char c = workstation::asciiUpper(address[i]);
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + std::uint32_t(c - 'A' + 1);
        ++letters;
        ++i;
    }
    if (i < address.size() && address[i] == '$')
        ++i;
    while (i < address.size() && address[i] >= '0' && address[i] <= '9' && digits < 6) {
        row = row * 10 + std::uint32_t(address[i] - '0');
        ++digits;
        ++i;
    }
    if (letters == 0 || letters > 2 || digits == 0 || i != address.size() || column > kColumns
        || row == 0 || row > kRows) {
        workstation::Error error("Adresse de cellule invalide : " + std::string(address),
            workstation::Error::Source::Workbook);
        error.inFile(m_sheet->displayName).inTable(m_sheet->name);
        throw error;
    }
    const std::vector<std::uint32_t> &starts = m_sheet->rowStarts;
    if (row >= starts.size())
        return {};
    const std::uint32_t position = positionOf(row - 1, column - 1);
    const Cell *begin = m_sheet->cells.data() + starts[row - 1];
    const Cell *end = m_sheet->cells.data() + starts[row];
    const Cell *found = std::lower_bound(begin, end, position,
        [](const Cell &cell, std::uint32_t wanted) { return cell.position < wanted; });
    if (found == end || found->position != position)
        return {};
    return m_sheet->display(*found);
}

std::int32_t Workbook::lastRow() const
{
    if (!m_sheet->lastRow) {
        std::int32_t last = 0;
        const auto &cells = m_sheet->cells;
        for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
            if (!m_sheet->display(*cell).empty()) {
                last = std::int32_t(cell->position >> 8) + 1;
                break;
            }
        }
        m_sheet->lastRow = last;
    }
    return *m_sheet->lastRow;
}

} // namespace purgeval::xls
