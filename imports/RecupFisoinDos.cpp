// "Récup Données Orvane Dos": the care codes of the DOS version of the practice software, kept
// in the fixed-width file C:\soc\ORVFS, appended to FisoinParPrat of the care-code database at
// its own fixed path (not the data folder), all for practitioner 1. It only appends: a second
// run adds every care code again.
//
// Once both files are open, every step is guarded: a field that refuses its value is left
// unwritten and the record saved without it, a record that cannot be saved is dropped, and the
// import goes on. What was skipped is counted and told in one message before the closing one.
// A database that refuses every record alike (locked by another program past the wait,
// read-only, damaged) stops the import there with its error, the lines before it kept.
// When the file or the database cannot be opened, nothing is written and the command refuses
// with a message naming it, in place of its closing message.

#include "catalogue/Catalogue.h"
#include "imports/Imports.h"
#include "workstation/Cp1252.h"
#include "workstation/InputFile.h"
#include "workstation/Regional.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace purgeval::imports {

namespace {

constexpr std::string_view kCareCodeFile = "C:\\soc\\ORVFS";

// The care-code file's lines, as the DOS software writes them: a line ends at CR or at CR LF,
// neither of them part of the line, while a lone LF stays inside the line. A Ctrl+Z (byte 26),
// the end mark of DOS text files, ends the file: nothing after it is read, and what it left
// unread is told.
class DosLines
{
public:
    explicit DosLines(workstation::InputFile &in) : m_in(in) { }

    // The next line as it is in the file (Windows-1252 bytes), or nothing at the end.
    std::optional<std::string> next()
    {
        int c = take();
        if (c < 0)
            return std::nullopt;
        ++m_lineNumber;
        std::string line;
        while (c >= 0 && c != '\r') {
            line += char(c);
            c = take();
        }
        if (c == '\r' && peek() == '\n')
            take();
        return line;
    }

    // Once the end is reached: the bytes after a Ctrl+Z that ended the reading (0 when the mark
    // is the file's last byte, or when there is none), and the line where it stands.
    std::uint64_t unreadAfterMark() const { return m_unread; }
    long long markLine() const { return m_markLine; }

private:
    static constexpr int kEnd = -1;
    static constexpr char kDosEndOfFile = 26;

    int peek()
    {
        if (m_position == m_size && !fill())
            return kEnd;
        if (m_buffer[m_position] == kDosEndOfFile) {
            if (!m_ended) {
                m_ended = true;
                const std::uint64_t at = m_offset + m_position + 1;
                m_unread = m_in.size() > at ? m_in.size() - at : 0;
                // The mark's line: the one being read, or the next when it starts a line.
                m_markLine = m_lineNumber + (m_position == 0 || atLineStart() ? 1 : 0);
            }
            return kEnd;
        }
        return static_cast<unsigned char>(m_buffer[m_position]);
    }
    bool atLineStart() const
    {
        char before = m_buffer[m_position - 1];
        return before == '\n' || before == '\r';
    }
    int take()
    {
        int c = peek();
        if (c != kEnd)
            ++m_position;
        return c;
    }
    bool fill()
    {
        if (m_ended)
            return false;
        m_offset += m_size;
        try {
            m_size = m_in.read(m_buffer.data(), m_buffer.size());
        } catch (workstation::Error &error) {
            throw error.inFile(std::string(kCareCodeFile)).atRow(m_lineNumber);
        }
        m_position = 0;
        if (m_size == 0)
            m_ended = true;
        return m_size > 0;
    }

    workstation::InputFile &m_in;
    std::array<char, 65536> m_buffer {};
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    std::uint64_t m_offset = 0; // of the buffer's first byte in the file
    bool m_ended = false;
    long long m_lineNumber = 0;
    std::uint64_t m_unread = 0;
    long long m_markLine = 0;
};

// The field ending at position end (1 is the first character) and length characters long:
// the last length characters of the first end characters of the line, so that on a shorter
// line it is the last length characters of what there is, or fewer.
std::string_view cut(std::string_view line, std::size_t end, std::size_t length)
{
    std::string_view first = line.substr(0, std::min(end, line.size()));
    return first.substr(first.size() - std::min(length, first.size()));
}

// One line of the file, cut at its fixed positions. The file holds one byte per character,
// so positions are counted in bytes and each field decoded once cut.
struct CareCode
{
    std::string code; // 1-3, trimmed
    std::string label; // 4-13, trimmed
    std::string key; // 14-16, the social-security letters, trimmed
    std::string quantity; // 17-19, as it is
    std::string fee; // 21-27 with its spaces, the decimal point written as a comma
};

CareCode readCareCode(std::string_view line)
{
    auto text = [](std::string_view bytes) { return workstation::cp1252ToUtf8(bytes); };
    CareCode code;
    code.code = text(workstation::regional::trim(cut(line, 3, 3)));
    code.label = text(workstation::regional::trim(cut(line, 13, 10)));
    code.key = text(workstation::regional::trim(cut(line, 16, 3)));
    code.quantity = text(cut(line, 19, 3));
    code.fee = text(cut(line, 27, 7));
    std::replace(code.fee.begin(), code.fee.end(), '.', ',');
    return code;
}

std::string counted(int count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void RecupFisoinDos(job::JobContext &job)
{
    std::optional<workstation::InputFile> file;
    try {
        file.emplace(job.resolve(kCareCodeFile), workstation::Error::Source::TextFile);
    } catch (const workstation::Error &error) {
        // A file missing is the usual case, told as it always was; anything else says why.
        std::string why = error.text() == "Fichier introuvable" ? "" : "\n" + error.text();
        throw workstation::Refusal("Le fichier des codes de soins " + std::string(kCareCodeFile)
            + " ne peut pas être ouvert : aucun code de soins n'a été importé." + why);
    }
    engine::RecordSet codes =
        job.refusing("La base des codes de soins " + std::string(catalogue::kDosFisoinDatabase)
                + " ne peut pas être ouverte : aucun code de soins n'a été importé.",
            [&] {
                return job.openAt(catalogue::kDosFisoinDatabase)
                    .openRecordset(std::string(catalogue::kFisoinParPrat));
            });

    int failedLines = 0;
    int failedFields = 0;
    DosLines lines(*file);
    job.monitor().setPlace(std::string(kCareCodeFile));
    engine::SourceReport &source = job.report().source(kCareCodeFile);
    for (std::int64_t done = 0;; ++done) {
        job.monitor().boundary(done);
        std::optional<std::string> line;
        if (!job.guarded([&] { line = lines.next(); })) {
            ++failedLines; // the file cannot be read further
            source.rowSkipped(done + 1, "fichier illisible à partir de cette ligne");
            break;
        }
        if (!line)
            break;
        source.rowRead();
        CareCode code = readCareCode(*line);
        codes.addNew();
        auto write = [&](std::string_view field, const engine::Value &value) {
            if (!job.guarded([&] { codes.setField(field, value); }))
                ++failedFields;
        };
        write("numeroPraticien", 1);
        write("code", code.code);
        write("Libelle", code.label); // the label is at most 10 characters long
        write("Complet", code.label);
        write("CodeSS", code.key);
        write("quantite", code.quantity);
        write("Montant", code.fee);
        write("famindex", code.key == "SPR" ? 10 : 15);
        write("Complet2", code.label);
        if (!job.guarded([&] { codes.update(); })) {
            ++failedLines;
            source.rowSkipped(done + 1, "ligne non importée : refusée par la base");
        }
    }

    if (std::uint64_t unread = lines.unreadAfterMark()) {
        std::string why = "marque de fin de fichier DOS (Ctrl+Z, code 26) : la suite du fichier ("
            + std::to_string(unread) + (unread > 1 ? " octets" : " octet") + ") n'a pas été lue";
        source.rowSkipped(lines.markLine(), why);
        job.ui().showMessage("Import des codes de soins arrêté à la ligne "
            + std::to_string(lines.markLine()) + " : " + why + ".");
    }
    if (failedLines > 0 || failedFields > 0) {
        std::string what;
        if (failedLines > 0)
            what = counted(failedLines, "ligne non importée", "lignes non importées");
        if (failedFields > 0)
            what += (what.empty() ? "" : ", ")
                + counted(failedFields, "champ non écrit", "champs non écrits");
        job.ui().showMessage("Import des codes de soins incomplet : " + what + ".");
    }
}

} // namespace

void cmdRecupDonneesOrvaneDos_Click(job::JobContext &job)
{
    RecupFisoinDos(job);
}

} // namespace purgeval::imports
