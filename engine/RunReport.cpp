/*
 * Gathers what each command read, changed and skipped, then renders it as French text for one
 * command or as JSON for the whole run. Entries are made on first request by table(), source() and
 * begin(), which return references that the caller fills in. Both renderings walk the entries in
 * the order they were created and leave out fields with no change.
 */
#include "engine/RunReport.h"

#include <cstdio>

namespace purgeval::data {

namespace {

// A JSON string: UTF-8 passes through, quotes, backslashes and control characters are escaped.
std::string quoted(std::string_view text)
{
    // Starts with the opening quote; the closing one is added on return, so callers put the result
    // into the JSON as it is.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, the bytes of a UTF-8 letter would be negative where char is signed
            // and would be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// "1 enregistrement lu", "2 enregistrements lus": French takes the singular for 0 and 1.
std::string counted(std::int64_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n > 1 ? many : one);
}

} // namespace

// Finds the counts by file and table name together, since two files may hold tables of the same
// name. fieldNames only matters on the first call for a pair; later calls get the existing entry
// with its first names.
TableCounts &CommandReport::table(
    std::string_view file, std::string_view name, const std::vector<std::string> &fieldNames)
{
    for (TableCounts &counts : tables)
        if (counts.file == file && counts.table == name)
            return counts;
    TableCounts &counts = tables.emplace_back();
    counts.file = file;
    counts.table = name;
    counts.fieldNames = fieldNames;
    // One counter per field, at the same index as its name: both renderings index the two lists
    // together, so their sizes must stay equal.
    counts.fieldChanges.assign(fieldNames.size(), 0);
    return counts;
}

// Paths are compared as text, so two spellings of one path make two entries.
SourceReport &CommandReport::source(std::string_view path)
{
    for (SourceReport &report : sources)
        if (report.path == path)
            return report;
    SourceReport &report = sources.emplace_back();
    report.path = path;
    return report;
}

std::string CommandReport::toText(std::string_view title) const
{
    // An empty title falls back to the command's own name.
    std::string out = std::string(title.empty() ? std::string_view(command) : title) + " : "
        + (completed ? "terminée.\n"
                     : "arrêtée avant la fin ; ce qui a été écrit avant l'arrêt est gardé.\n");
    out += backup ? "Sauvegarde prise avant d'écrire : " + *backup + "\n"
                  : std::string("Aucune sauvegarde : rien n'a été écrit.\n");
    for (const TableCounts &counts : tables) {
        out += "\n" + counts.file + ", table " + counts.table + " : "
            + counted(counts.read, "enregistrement lu", "enregistrements lus") + ", "
            + counted(counts.changed, "modifié", "modifiés") + ", "
            + counted(counts.appended, "ajouté", "ajoutés") + ", "
            + counted(counts.deleted, "supprimé", "supprimés") + "\n";
        // Lists only the fields that changed; a table with no change keeps its summary line alone.
        for (std::size_t f = 0; f < counts.fieldNames.size(); ++f)
            if (counts.fieldChanges[f])
                out += "    " + counts.fieldNames[f] + " : "
                    + counted(counts.fieldChanges[f], "valeur changée", "valeurs changées") + "\n";
    }
    for (const SourceReport &source : sources) {
        // The number of skipped rows comes from the list itself, so it agrees with the lines
        // printed below it.
        out += "\n" + source.path + " : " + counted(source.rowsRead, "ligne lue", "lignes lues")
            + ", " + counted(std::int64_t(source.rowsSkipped.size()), "ignorée", "ignorées") + "\n";
        for (const SkippedRow &skipped : source.rowsSkipped)
            out += "    ligne " + std::to_string(skipped.row) + " : " + skipped.why + "\n";
    }
    return out;
}

CommandReport &RunReport::begin(std::string command)
{
    CommandReport &report = commands.emplace_back();
    report.command = std::move(command);
    return report;
}

std::string RunReport::toJson() const
{
    std::string out = "{\"commands\": [";
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const CommandReport &command = commands[c];
        // The separator goes before each element but the first, which leaves no trailing comma and
        // makes an empty list come out as [].
        out += c ? ", " : "";
        out += "{\"command\": " + quoted(command.command)
            + ", \"completed\": " + (command.completed ? "true" : "false") + ", \"tables\": [";
        for (std::size_t t = 0; t < command.tables.size(); ++t) {
            const TableCounts &table = command.tables[t];
            out += t ? ", " : "";
            out += "{\"file\": " + quoted(table.file) + ", \"table\": " + quoted(table.table)
                + ", \"read\": " + std::to_string(table.read)
                + ", \"changed\": " + std::to_string(table.changed)
                + ", \"appended\": " + std::to_string(table.appended)
                + ", \"deleted\": " + std::to_string(table.deleted) + ", \"fields\": {";
            // The index can't tell where a comma goes here, because unchanged fields are skipped:
            // if only the third field changed, it is still the first one written.
            bool first = true;
            for (std::size_t f = 0; f < table.fieldNames.size(); ++f) {
                if (!table.fieldChanges[f])
                    continue;
                out += (first ? "" : ", ") + quoted(table.fieldNames[f]) + ": "
                    + std::to_string(table.fieldChanges[f]);
                first = false;
            }
            out += "}}";
        }
        out += "], \"sources\": [";
        for (std::size_t s = 0; s < command.sources.size(); ++s) {
            const SourceReport &source = command.sources[s];
            out += s ? ", " : "";
            out += "{\"path\": " + quoted(source.path)
                + ", \"rows_read\": " + std::to_string(source.rowsRead) + ", \"rows_skipped\": [";
            for (std::size_t r = 0; r < source.rowsSkipped.size(); ++r)
                out += (r ? ", " : "") + std::string("{\"row\": ")
                    + std::to_string(source.rowsSkipped[r].row)
                    + ", \"why\": " + quoted(source.rowsSkipped[r].why) + "}";
            out += "]}";
        }
        // A missing backup is written as a bare null, not as a quoted string.
        out += "], \"backup\": " + (command.backup ? quoted(*command.backup) : "null") + "}";
    }
    return out + "]}\n";
}

} // namespace purgeval::data
