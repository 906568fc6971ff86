/*
 * Builds the French texts shown to the user (titles, questions, counts, the progress line) and
 * turns a saved JSON report back into readable text. The text functions keep nothing between
 * calls: each makes its string from its arguments and the command table. A report goes through
 * three forms: the file's bytes, a tree of Json values made by JsonReader, then
 * engine::CommandReport objects filled from that tree, whose toText gives the final wording. A
 * parsing error ends inside readReport as an empty list, which reportText turns into a message
 * naming the file.
 */
#include "app/WindowTexts.h"

#include "app/Maintenance.h"
#include "workstation/TextPath.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace purgeval::app::texts {

// A command in the table gives its caption followed by the control name in parentheses. The
// restore has its own wording, tried only when the table has no such name, and an unknown name
// comes back unchanged, so a report naming a command that the table lacks still gets a title.
std::string commandTitle(std::string_view controlName)
{
    if (const job::Command *command = findCommand(controlName))
        return std::string(command->caption) + " (" + std::string(controlName) + ")";
    if (controlName == kRestoreCommand)
        return "Restauration (les fichiers d'avant une restauration)";
    return std::string(controlName);
}

// The separator goes before each path but the first, so the text neither starts nor ends with one,
// and a set without files gives an empty string.
std::string filesOf(const backup::BackupInfo &set, std::string_view separator)
{
    std::string files;
    for (const backup::BackupEntry &entry : set.files)
        files += (files.empty() ? "" : std::string(separator)) + entry.windowsPath;
    return files;
}

// When the set gives no date, the whole parenthesis is left out, command title included, and the
// question keeps only the set's name.
std::string restoreQuestion(const backup::BackupInfo &set)
{
    const std::string when = set.when();
    return "Restaurer la sauvegarde " + set.name
        + (when.empty() ? std::string() : " (" + commandTitle(set.command()) + ", du " + when + ")")
        + " ?\n\nCes fichiers reprendront le contenu qu'ils avaient alors :\n" + filesOf(set, "\n")
        + "\n\nLeur contenu actuel est d'abord sauvegardé, pour pouvoir revenir en arrière.";
}

std::string noBackupFolder(std::string_view folder)
{
    return "Aucune sauvegarde n'a encore été prise : le dossier " + std::string(folder)
        + " n'existe pas.";
}

std::string backupFolderNotOpened(std::string_view folder)
{
    return "Le dossier des sauvegardes n'a pas pu être ouvert : aucun gestionnaire de fichiers "
           "ne répond. Il se trouve ici :\n"
        + std::string(folder);
}

std::string soundSetTip(std::string_view set, std::string_view file)
{
    return "Restaure la sauvegarde " + std::string(set) + ", qui contient une copie saine de "
        + std::string(file) + ".";
}

std::string checkSummary(int damagedFiles)
{
    if (damagedFiles == 0)
        return "Tous les fichiers sont intègres.";
    return (damagedFiles > 1 ? std::to_string(damagedFiles) + " fichiers"
                             : std::string("Un fichier"))
        + " endommagé : restaurez la sauvegarde indiquée avant de compacter.";
}

// No value means the count could not be had, which differs from a count of 0. The plural starts
// above 1, as French wants: 0 and 1 both take "enregistrement", 2 takes "enregistrements". The
// cast to unsigned expects a count that is not negative.
std::string recordsText(const std::optional<std::int64_t> &records)
{
    if (!records)
        return "illisible";
    return groupedDigits(std::uintmax_t(*records))
        + (*records > 1 ? " enregistrements" : " enregistrement");
}

std::string progressText(const engine::Monitor::Snapshot &now, bool cancelRequested,
    const std::vector<job::Command> &commands)
{
    // Without a command there is no text at all, not even the mention of a requested stop.
    if (now.command.empty())
        return {};
    // What the user clicked: the button's caption.
    std::string text = now.command;
    for (const job::Command &command : commands)
        if (command.controlName == now.command)
            text = command.caption;
    // Waiting for a file takes precedence over the place at work: only one of the two is shown.
    if (!now.waitingFor.empty())
        text += " - En attente de " + now.waitingFor + " (ouvert par un autre programme)...";
    else if (!now.place.empty())
        text += " - " + now.place;
    // A negative total means that it is not known. With done 0 and total 120 the text ends in " :
    // 0 / 120"; with done 5 and total -1 it ends in " : 5"; with done 0 and total -1 no count is
    // shown.
    if (now.done > 0 || now.total >= 0) {
        text += " : " + std::to_string(now.done);
        if (now.total >= 0)
            text += " / " + std::to_string(now.total);
    }
    if (cancelRequested)
        text += " (arrêt demandé)";
    return text;
}

namespace {

// A JSON value, as much of JSON as the reports use: objects keep their members in the file's
// order.
struct Json
{
    // Only the member that matches the type is filled; the others keep their defaults. A reader
    // that skips the type test therefore gets 0, false, an empty string or an empty list from a
    // value of another type.
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    std::int64_t number = 0;
    std::string string;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Never fails: a missing key, or a value that is not an object, gives a shared Null value.
    // Lookups can thus be chained and looped over without tests, as readReport does. When a key
    // appears twice, the first one wins.
    const Json &operator[](std::string_view key) const
    {
        // Static because the function returns a reference, which must stay valid after the call.
        static const Json none;
        for (const auto &[name, value] : members)
            if (name == key)
                return value;
        return none;
    }
};

// Carries no position or reason: readReport, which catches it, only needs to know that the text
// could not be read.
struct BadJson
{
};

// A reader over the whole text; throws BadJson where the text is not JSON. Nesting is bounded,
// so that a damaged file cannot exhaust the stack.
class JsonReader
{
public:
    // Keeps a view, not a copy: the text must outlive the reader. The Json values hold their own
    // strings and do not depend on it.
    explicit JsonReader(std::string_view text) : m_text(text) { }

    Json document()
    {
        Json value = read(0);
        skipSpace();
        // Anything but white space after the first value makes the whole text invalid.
        if (m_at != m_text.size())
            throw BadJson();
        return value;
    }

private:
    static constexpr int kDeepest = 64;

    void skipSpace()
    {
        while (m_at < m_text.size()
            && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r'
                || m_text[m_at] == '\t'))
            ++m_at;
    }
    // Skips white space and returns the next character without consuming it, so that read can
    // choose a case by it. The end of the text throws, so a truncated file is caught here.
    char peek()
    {
        skipSpace();
        if (m_at >= m_text.size())
            throw BadJson();
        return m_text[m_at];
    }
    void expect(char c)
    {
        if (peek() != c)
            throw BadJson();
        ++m_at;
    }
    // Compares at the current position without skipping space: read has already called peek. A
    // text that ends early gives a shorter substr, which differs from the word and throws.
    void literal(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            throw BadJson();
        m_at += word.size();
    }

    // Reads one value of any type, calling itself for the items of arrays and the members of
    // objects. The caller passes depth 0 for the outermost value; in [[1]] the number is read at
    // depth 2. Depth 64 is still accepted, 65 throws.
    Json read(int depth)
    {
        if (depth > kDeepest)
            throw BadJson();
        Json value;
        const char c = peek();
        if (c == '{') {
            value.type = Json::Type::Object;
            ++m_at;
            // The empty object is handled apart, since the loop below demands a key first. That
            // also makes a comma just before the closing brace an error.
            if (peek() == '}') {
                ++m_at;
                return value;
            }
            for (;;) {
                std::string key = string();
                expect(':');
                value.members.emplace_back(std::move(key), read(depth + 1));
                if (peek() == ',') {
                    ++m_at;
                    continue;
                }
                expect('}');
                return value;
            }
        }
        if (c == '[') {
            value.type = Json::Type::Array;
            ++m_at;
            if (peek() == ']') {
                ++m_at;
                return value;
            }
            for (;;) {
                value.items.push_back(read(depth + 1));
                if (peek() == ',') {
                    ++m_at;
                    continue;
                }
                expect(']');
                return value;
            }
        }
        if (c == '"') {
            value.type = Json::Type::String;
            value.string = string();
        } else if (c == 't' || c == 'f') {
            value.type = Json::Type::Bool;
            value.boolean = c == 't';
            literal(value.boolean ? "true" : "false");
        } else if (c == 'n') {
            literal("null");
        } else {
            // Whatever matched no case above is taken for a number; integer throws if no digit is
            // there. This is how a stray character, or the bracket after a trailing comma in an
            // array, is refused.
            value.type = Json::Type::Number;
            value.number = integer();
        }
        return value;
    }

    // The reports' numbers are whole: a fraction or an exponent is read up to its point.
    std::int64_t integer()
    {
        const bool negative = m_text[m_at] == '-';
        if (negative)
            ++m_at;
        std::int64_t n = 0;
        std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            // Keeps the multiplication from overflowing: once n reaches a tenth of the largest
            // value, further digits are consumed but no longer added.
            if (n < INT64_MAX / 10)
                n = n * 10 + (m_text[m_at] - '0');
            ++m_at;
        }
        if (m_at == start)
            throw BadJson();
        // Consumes the rest of the number so that the next peek finds the comma or bracket. 12.5e3
        // gives 12.
        while (m_at < m_text.size()
            && (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'
                || m_text[m_at] == '+' || m_text[m_at] == '-'
                || (m_text[m_at] >= '0' && m_text[m_at] <= '9')))
            ++m_at;
        return negative ? -n : n;
    }

    // Reads exactly four hexadecimal digits, each shifting the earlier ones left by four bits:
    // 00e9 gives 0xE9. The length is checked first, so the loop cannot run past the text.
    unsigned hex4()
    {
        if (m_at + 4 > m_text.size())
            throw BadJson();
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_at++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= unsigned(h - 'A' + 10);
            else
                throw BadJson();
        }
        return code;
    }

    // Writes one code point as one to four bytes: the first byte tells the length, each following
    // one carries six bits. 0xE9 takes the second case: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
    static void appendUtf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // Reads a string from its opening quote, for keys and values alike. After that quote it takes
    // characters one by one without peek, since white space inside a string belongs to it.
    std::string string()
    {
        expect('"');
        std::string out;
        for (;;) {
            if (m_at >= m_text.size())
                throw BadJson();
            const char c = m_text[m_at++];
            if (c == '"')
                return out;
            // Bytes other than a backslash are copied as they are, so accented letters already in
            // UTF-8 pass unchanged.
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                throw BadJson();
            switch (const char e = m_text[m_at++]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                unsigned code = hex4();
                // A character beyond the first plane comes as a surrogate pair.
                if (code >= 0xD800 && code < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
                    m_at += 2;
                    const unsigned low = hex4();
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            // An escaped quote, backslash or slash stands for itself.
            default:
                out += e;
            }
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

// Rebuilds the reports in the file's order. A file that cannot be opened gives an empty text,
// which the parser refuses, so it ends like a damaged one: an empty list, with no exception from
// the parsing. Missing members become zeros, empty strings or empty lists.
std::vector<engine::CommandReport> readReport(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    Json root;
    try {
        root = JsonReader(text).document();
    } catch (const BadJson &) {
        return {};
    }
    std::vector<engine::CommandReport> commands;
    for (const Json &object : root["commands"].items) {
        engine::CommandReport &command = commands.emplace_back();
        command.command = object["command"].string;
        command.completed = object["completed"].boolean;
        command.outcome = object["outcome"].string;
        command.exitStatus = int(object["exit_status"].number);
        // The type is tested so that a null or missing error leaves the field as a new report has
        // it, while an empty string in the file is still assigned. The backup below follows the
        // same rule.
        if (object["error"].type == Json::Type::String)
            command.error = object["error"].string;
        for (const Json &table : object["tables"].items) {
            const Json &fields = table["fields"];
            // The field names are gathered first because the table is created with them. The loop
            // further down relies on fieldChanges having the same order and length as this list.
            std::vector<std::string> names;
            for (const auto &member : fields.members)
                names.push_back(member.first);
            engine::TableCounts &counts =
                command.table(table["file"].string, table["table"].string, names);
            counts.read = table["read"].number;
            counts.changed = table["changed"].number;
            counts.appended = table["appended"].number;
            counts.deleted = table["deleted"].number;
            for (std::size_t f = 0; f < names.size(); ++f)
                counts.fieldChanges[f] = fields[names[f]].number;
        }
        for (const Json &source : object["sources"].items) {
            engine::SourceReport &report = command.source(source["path"].string);
            report.rowsRead = source["rows_read"].number;
            for (const Json &row : source["rows_skipped"].items)
                report.rowSkipped(row["row"].number, row["why"].string);
            report.rowsPastEnd = source["rows_past_end"].number;
            for (const Json &noted : source["values_noted"].items)
                report.valuesNoted.push_back({noted["row"].number, noted["column"].string,
                    noted["value"].string, noted["message"].string});
        }
        if (object["backup"].type == Json::Type::String)
            command.backup = object["backup"].string;
    }
    return commands;
}

// Joins the texts of the file's commands in order. An empty list gives the unreadable message, and
// so does valid JSON that holds no command.
std::string reportText(const std::filesystem::path &file)
{
    std::vector<engine::CommandReport> commands = readReport(file);
    if (commands.empty())
        return "Ce rapport est illisible : " + workstation::utf8FromPath(file);
    std::string text;
    for (const engine::CommandReport &command : commands)
        text += command.toText(commandTitle(command.command));
    return text;
}

} // namespace purgeval::app::texts
