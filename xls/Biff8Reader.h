#pragma once

// The records of a BIFF8 stream (the Workbook stream of a legacy .xls) and the strings inside
// them. A record is a 16-bit type, a 16-bit length and that many bytes; a record too long for
// one goes on in CONTINUE records right after it. Text is either one byte a character (the low
// byte of UTF-16, "compressed") or UTF-16; when a string's characters go on in a CONTINUE
// record, that record starts with a flags byte of its own that says which, so one string may
// change width halfway.
//
// Every read is checked against the record's length: a short record is an Error
// (Source::Workbook) naming the record, never a read past the data. Callers add where it was.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::xls::biff {

// Record types this reader knows.
enum RecordType : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};

[[noreturn]] void damaged(const std::string &what);

struct Record
{
    std::uint16_t type = 0;
    std::string_view data;
    std::size_t offset = 0; // of the record's header in the stream
};

class RecordReader
{
public:
    // Reads stream from offset, which must be within it.
    explicit RecordReader(std::string_view stream, std::size_t offset = 0);

    // The next record; false at the end of the stream. A record that runs past the end is
    // damage.
    bool next(Record &record);
    // The data of the CONTINUE records that follow the last record read, which are consumed.
    std::vector<std::string_view> continuations();

private:
    std::string_view m_stream;
    std::size_t m_offset;
};

// Reads the data of one record and its continuations as one sequence of bytes, except for the
// characters of a string, which restart with a flags byte in each continuation.
class Cursor
{
public:
    // name is the record's name for error texts.
    Cursor(std::vector<std::string_view> fragments, const char *name);
    Cursor(std::string_view data, const char *name);

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    double f64();
    void skip(std::size_t count);
    bool atEnd();
    // Bytes left in the current fragment and all that follow.
    std::size_t remaining() const;

    // XLUnicodeString: a 16-bit character count, flags, then (maybe) rich-text runs and
    // phonetic data around the characters. The runs and phonetic data are skipped.
    std::string string16();
    // The same, appended to out (no string of its own).
    void appendString16(std::string &out);
    // ShortXLUnicodeString: an 8-bit count and flags, no runs.
    std::string string8();

private:
    void characters(std::size_t count, std::uint8_t flags, std::string &out);
    void need(std::size_t count);
    [[noreturn]] void tooShort() const;

    std::vector<std::string_view> m_fragments;
    std::size_t m_index = 0;
    std::size_t m_offset = 0;
    const char *m_name;
};

// UTF-8 of UTF-16 code units; a lone surrogate becomes U+FFFD.
void appendUtf8(std::string &out, std::u16string_view units);

} // namespace purgeval::xls::biff
