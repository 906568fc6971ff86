/*
 * Gathers the counts of each command and renders them as one line of JSON. begin() adds a command,
 * then table() and source() find or create its entries and return them by reference, so that
 * counts can be added in place. toJson() walks these lists in the order they were filled and
 * builds the text by hand, which is why texts must go through quoted().
 */
#include "data/RunReport.h"

#include <cstdio>

namespace purgeval::data {

namespace {

// A JSON string: UTF-8 passes through, quotes, backslashes and control characters are escaped.
std::string quoted(std::string_view text)
{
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

} // namespace

// The field names count only on the first call for a file and table; later calls return the
// existing entry with the names it already has.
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
    // One counter per name at the same index, which toJson() relies on.
    counts.fieldChanges.assign(fieldNames.size(), 0);
    return counts;
}

SourceReport &CommandReport::source(std::string_view path)
{
    // Paths are compared as plain text, so two spellings of one file give two entries.
    for (SourceReport &report : sources)
        if (report.path == path)
            return report;
    SourceReport &report = sources.emplace_back();
    report.path = path;
    return report;
}

CommandReport &RunReport::begin(std::string command)
{
    // Adds an entry even when the same command ran before, so repeated runs are reported
    // separately.
    CommandReport &report = commands.emplace_back();
    report.command = std::move(command);
    return report;
}

std::string RunReport::toJson() const
{
    std::string out = "{\"commands\": [";
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const CommandReport &command = commands[c];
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
            // The index cannot decide the comma, because fields without changes are left out:
            // counts 0, 3, 1 list the second and third fields, and the second must have no comma
            // before it.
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
        // A missing backup is written as a bare null, which a reader can tell from an empty path.
        out += "], \"backup\": " + (command.backup ? quoted(*command.backup) : "null") + "}";
    }
    return out + "]}\n";
}

} // namespace purgeval::data
