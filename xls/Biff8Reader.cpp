/*
 * Splits a workbook stream into records and decodes the values inside them. RecordReader walks the
 * stream header by header, and continuations() gathers the CONTINUE records that follow the one
 * just read. Cursor then reads numbers across such fragments as if they were joined, while the
 * characters of a string need care at each boundary, where a new flags byte stands. Text comes out
 * as UTF-8, and data that runs short ends in an Error through damaged(). Records and fragments are
 * views, so the stream's bytes must outlive them.
 */
#include "Biff8Reader.h"

#include "workstation/Error.h"

#include <cstring>

namespace purgeval::xls::biff {

void damaged(const std::string &what)
{
    throw workstation::Error(
        "Le classeur est endommagé : " + what, workstation::Error::Source::Workbook);
}

RecordReader::RecordReader(std::string_view stream, std::size_t offset)
    : m_stream(stream), m_offset(offset)
{
    // An offset equal to the size is accepted: next() then reports the end at once. The
    // subtractions in next() rely on m_offset never passing the size.
    if (offset > stream.size())
        damaged("position de feuille hors du flux");
}

bool RecordReader::next(Record &record)
{
    // Only a stream that stops exactly on a record boundary ends normally; one to three leftover
    // bytes are an error.
    if (m_offset == m_stream.size())
        return false;
    if (m_stream.size() - m_offset < 4)
        damaged("flux tronqué");
    const char *p = m_stream.data() + m_offset;
    std::uint16_t type = std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8);
    std::size_t length = std::size_t(std::uint8_t(p[2]) | std::uint8_t(p[3]) << 8);
    if (m_stream.size() - m_offset - 4 < length)
        damaged("flux tronqué");
    record.type = type;
    record.offset = m_offset;
    record.data = m_stream.substr(m_offset + 4, length);
    m_offset += 4 + length;
    return true;
}

std::vector<std::string_view> RecordReader::continuations()
{
    std::vector<std::string_view> fragments;
    Record record;
    // A tail too short for a header ends the loop without an error, and is left for the following
    // next() to report.
    while (m_stream.size() - m_offset >= 4) {
        std::size_t before = m_offset;
        if (!next(record))
            break;
        if (record.type != kContinue) {
            // Steps back over the header just read, so that the following next() returns this
            // record.
            m_offset = before;
            break;
        }
        fragments.push_back(record.data);
    }
    return fragments;
}

Cursor::Cursor(std::vector<std::string_view> fragments, const char *name)
    : m_fragments(std::move(fragments)), m_name(name)
{
}

Cursor::Cursor(std::string_view data, const char *name) : m_fragments {data}, m_name(name) { }

void Cursor::tooShort() const
{
    damaged(std::string("enregistrement ") + m_name + " trop court");
}

bool Cursor::atEnd()
{
    // A loop, since a fragment may be empty. Moving on here is what lets u8(), and the wider reads
    // built on it, cross from one fragment to the next.
    while (m_index < m_fragments.size() && m_offset == m_fragments[m_index].size()) {
        ++m_index;
        m_offset = 0;
    }
    return m_index == m_fragments.size();
}

// Counts raw bytes, including any flags byte that characters() would consume at the start of a
// fragment.
std::size_t Cursor::remaining() const
{
    std::size_t count = 0;
    for (std::size_t i = m_index; i < m_fragments.size(); ++i)
        count += m_fragments[i].size() - (i == m_index ? m_offset : 0);
    return count;
}

std::uint8_t Cursor::u8()
{
    if (atEnd())
        tooShort();
    return std::uint8_t(m_fragments[m_index][m_offset++]);
}

std::uint16_t Cursor::u16()
{
    // The low half is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated. Bytes 34 12 give 0x1234.
    std::uint16_t low = u8();
    return std::uint16_t(low | u8() << 8);
}

std::uint32_t Cursor::u32()
{
    std::uint32_t low = u16();
    return low | std::uint32_t(u16()) << 16;
}

double Cursor::f64()
{
    std::uint64_t bits = u32();
    bits |= std::uint64_t(u32()) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void Cursor::skip(std::size_t count)
{
    while (count > 0) {
        if (atEnd())
            tooShort();
        std::size_t step = std::min(count, m_fragments[m_index].size() - m_offset);
        m_offset += step;
        count -= step;
    }
}

// count is in UTF-16 units, not bytes: each takes two bytes when bit 0 of flags is set, otherwise
// one byte holding U+0000 to U+00FF.
void Cursor::characters(std::size_t count, std::uint8_t flags, std::string &out)
{
    bool wide = flags & 0x01;
    std::size_t done = 0;
    char16_t pendingHigh = 0; // a high surrogate whose low half is still to come
    while (done < count) {
        // Tested here rather than with atEnd(), which would cross the boundary unnoticed and leave
        // the new flags byte to be read as text. The width may change there, so one string can mix
        // both forms.
        if (m_index < m_fragments.size() && m_offset == m_fragments[m_index].size()) {
            // The characters go on in the next CONTINUE record, after a flags byte of its own.
            ++m_index;
            m_offset = 0;
            if (m_index == m_fragments.size())
                tooShort();
            wide = u8() & 0x01;
            continue;
        }
        if (m_index == m_fragments.size())
            tooShort();
        std::string_view fragment = m_fragments[m_index];
        std::size_t available = fragment.size() - m_offset;
        std::size_t wanted = count - done;
        if (wide) {
            std::size_t take = std::min(wanted, available / 2);
            // At least one byte is available here, so take is 0 only when a single byte remains: a
            // unit may not straddle two fragments, though a surrogate pair may.
            if (take == 0)
                damaged(std::string("caractère coupé dans l'enregistrement ") + m_name);
            std::u16string units;
            units.reserve(take + 1);
            if (pendingHigh)
                units += pendingHigh;
            pendingHigh = 0;
            for (std::size_t i = 0; i < take; ++i, m_offset += 2)
                units += char16_t(
                    std::uint8_t(fragment[m_offset]) | std::uint8_t(fragment[m_offset + 1]) << 8);
            // A pair of surrogates may be cut by a CONTINUE record.
            if (done + take < count && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
                // Held back only while more characters are due; a high surrogate that ends the
                // string stays in units and becomes U+FFFD.
                pendingHigh = units.back();
                units.pop_back();
            }
            appendUtf8(out, units);
            done += take;
        } else {
            std::size_t take = std::min(wanted, available);
            // A one-byte character cannot be a low surrogate, so the one held back stays unpaired
            // and is written as U+FFFD before it.
            if (pendingHigh)
                appendUtf8(out, std::u16string_view(&pendingHigh, 1));
            pendingHigh = 0;
            const char *p = fragment.data() + m_offset;
            for (std::size_t i = 0; i < take; ++i) {
                unsigned char c = static_cast<unsigned char>(p[i]);
                if (c < 0x80) {
                    out += char(c);
                } else {
                    // Two UTF-8 bytes are enough up to 0xFF: E9 becomes C3 A9.
                    out += char(0xC0 | c >> 6);
                    out += char(0x80 | (c & 0x3F));
                }
            }
            m_offset += take;
            done += take;
        }
    }
    if (pendingHigh)
        appendUtf8(out, std::u16string_view(&pendingHigh, 1));
}

std::string Cursor::string16()
{
    std::string text;
    appendString16(text);
    return text;
}

void Cursor::appendString16(std::string &out)
{
    std::size_t count = u16();
    std::uint8_t flags = u8();
    // Both sizes stand before the characters, but the data they measure comes after them. With
    // flags 0x0C, 2 runs and a phonetic size of 10, the skips below pass 8 and then 10 bytes,
    // leaving the cursor on whatever follows the string.
    std::size_t runs = flags & 0x08 ? u16() : 0;
    std::size_t phonetic = flags & 0x04 ? u32() : 0;
    characters(count, flags, out);
    skip(runs * 4);
    skip(phonetic);
}

std::string Cursor::string8()
{
    // The one-byte count limits this form to 255 characters, and only bit 0 of its flags is used.
    std::size_t count = u8();
    std::uint8_t flags = u8();
    std::string text;
    characters(count, flags, text);
    return text;
}

void appendUtf8(std::string &out, std::u16string_view units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra ++i consumes
            // the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

} // namespace purgeval::xls::biff
