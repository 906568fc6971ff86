/*
 * Collects what each command of a run did and renders it either as French text or as one JSON
 * object. begin() adds a command and stamps its start; the command's table() and source() then
 * find or create the entries that the caller fills in through the returned reference. toText()
 * puts the ending, the error and the backup ahead of countsText(), while toJson() walks the
 * entries of every command in the run. Both renderings rely on fieldChanges running parallel to
 * fieldNames, as table() sets them up.
 */
#include "engine/RunReport.h"

#include "workstation/Regional.h"

#include <cstdio>
#include <ctime>

namespace purgeval::engine {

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

// "1 enregistrement lu", "2 enregistrements lus": French takes the singular for 0 and 1.
std::string counted(std::int64_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n > 1 ? many : one);
}

} // namespace

std::string reportTime()
{
    return reportTime(std::time(nullptr));
}

std::string reportTime(std::time_t moment)
{
    const std::tm local = workstation::regional::localTime(moment);
    // The sign is printed apart from the digits, so the minutes are taken from the absolute value:
    // -12600 seconds give 210 minutes, printed as -03:30. With -1800 the hour is 0, which could
    // not carry the minus itself.
    const long offset = workstation::regional::utcOffset(moment);
    // Time zones lie within a day of UTC.
    const int minutes = int((offset < 0 ? -offset : offset) / 60 % (24 * 60));
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

// Searches on the pair of file and table, so the same table name in two files gets two entries.
// fieldNames counts only on the call that creates the entry; later calls return that entry as it
// is, whatever names they pass.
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
    // One zero for each name: countsText() and toJson() index fieldChanges by the places of
    // fieldNames, so the two must keep the same length.
    counts.fieldChanges.assign(fieldNames.size(), 0);
    return counts;
}

SourceReport &CommandReport::source(std::string_view path)
{
    for (SourceReport &report : sources)
        if (report.path == path)
            return report;
    SourceReport &report = sources.emplace_back();
    report.path = path;
    return report;
}

std::string CommandReport::howItEnded() const
{
    // Reports kept before the outcome was written say only whether the command completed.
    if (outcome == "refused")
        return "refusée";
    if (outcome == "error")
        return "arrêtée par une erreur";
    if (outcome == "cancelled")
        return "arrêtée à votre demande";
    // completed matters only when outcome is none of the three above: an empty outcome gives
    // "terminée" with completed set, "arrêtée avant la fin" without it.
    if (completed || outcome == "completed")
        return "terminée";
    return "arrêtée avant la fin";
}

std::string CommandReport::toText(std::string_view title) const
{
    std::string out(title.empty() ? std::string_view(command) : title);
    out += " : " + howItEnded();
    // Each branch finishes the phrase that howItEnded() began, so an outcome added there must be
    // considered here too. A cancelled command that did not complete takes the last branch.
    if (outcome == "refused")
        out += ", rien n'a été changé.\n";
    else if (outcome == "error")
        out += " ; ce qui a été écrit avant l'erreur est gardé.\n";
    else if (completed || outcome == "completed")
        out += ".\n";
    else
        out += " ; ce qui a été écrit avant l'arrêt est gardé.\n";
    // Under any other outcome, such as cancelled, the error text is printed without a label. An
    // empty one prints no line at all.
    if (error && !error->empty())
        out += (outcome == "error"            ? "Erreur : "
                       : outcome == "refused" ? "Raison : "
                                              : "")
            + *error + "\n";
    // Relies on a backup being taken before a command's first write: without one, the text says
    // that nothing was written.
    out += backup ? "Sauvegarde prise avant d'écrire : " + *backup + "\n"
                  : std::string("Aucune sauvegarde : rien n'a été écrit.\n");
    return out + countsText();
}

std::string CommandReport::countsText() const
{
    std::string out;
    for (const TableCounts &counts : tables) {
        out += "\n" + counts.file + ", table " + counts.table + " : "
            + counted(counts.read, "enregistrement lu", "enregistrements lus") + ", "
            + counted(counts.changed, "modifié", "modifiés") + ", "
            + counted(counts.appended, "ajouté", "ajoutés") + ", "
            + counted(counts.deleted, "supprimé", "supprimés") + "\n";
        // Fields without a change are left out: counts of {0, 3} print the second name alone, with
        // "3 valeurs changées".
        for (std::size_t f = 0; f < counts.fieldNames.size(); ++f)
            if (counts.fieldChanges[f])
                out += "    " + counts.fieldNames[f] + " : "
                    + counted(counts.fieldChanges[f], "valeur changée", "valeurs changées") + "\n";
    }
    for (const FileReport &file : files) {
        out += "\n" + file.path + " : ";
        if (!file.present) {
            out += "absent\n";
            continue;
        }
        out += counted(std::int64_t(file.bytes), "octet", "octets");
        // With a size after compacting, both sizes are printed and the free bytes left out;
        // otherwise the free part follows the size, as in "4096 octets, dont 0 octet libre".
        if (file.bytesAfter)
            out += " avant, " + counted(std::int64_t(*file.bytesAfter), "octet", "octets")
                + " après compactage";
        else
            out += ", dont " + counted(file.freeBytes, "octet libre", "octets libres");
        out += file.problems.empty() ? ", intègre\n" : ", ENDOMMAGÉ :\n";
        for (const std::string &problem : file.problems)
            out += "    " + problem + "\n";
        if (file.soundBackup)
            out += "    Sauvegarde dont la copie est saine : " + *file.soundBackup + "\n";
    }
    for (const SourceReport &source : sources) {
        out += "\n" + source.path + " : " + counted(source.rowsRead, "ligne lue", "lignes lues")
            + ", " + counted(std::int64_t(source.rowsSkipped.size()), "ignorée", "ignorées") + "\n";
        // The last word agrees with the number as counted() does: 1 gives "1 ligne demandée" and
        // "lue", 2 gives "2 lignes demandées" and "lues".
        if (source.rowsPastEnd)
            out += "    " + counted(source.rowsPastEnd, "ligne demandée", "lignes demandées")
                + " après la dernière ligne de la feuille, non "
                + (source.rowsPastEnd > 1 ? "lues" : "lue") + "\n";
        for (const SkippedRow &skipped : source.rowsSkipped)
            out += "    ligne " + std::to_string(skipped.row) + " : " + skipped.why + "\n";
        for (const NotedValue &noted : source.valuesNoted)
            out += "    ligne " + std::to_string(noted.row) + ", colonne " + noted.column + " : "
                + noted.message + " (« " + noted.value + " »)\n";
    }
    return out;
}

CommandReport &RunReport::begin(std::string command)
{
    // Only the command and its start are set here; the outcome, the end and the counts are left to
    // the caller.
    CommandReport &report = commands.emplace_back();
    report.command = std::move(command);
    report.started = reportTime();
    return report;
}

// The JSON is put together by hand, so a text must go through quoted() to keep it valid; a missing
// optional becomes null. The result is a single line closed by a newline.
std::string RunReport::toJson() const
{
    std::string out = "{\"program\": " + quoted(program) + ", \"version\": " + quoted(version)
        + ", \"dry_run\": " + (dryRun ? "true" : "false") + ", \"prefix\": " + quoted(prefix)
        + ", \"data_folder\": {\"windows\": " + quoted(dataFolder) + ", \"linux\": "
        + quoted(dataFolderHost) + "}, \"exit_status\": " + std::to_string(exitStatus)
        + ", \"error\": " + (error ? quoted(*error) : "null") + ", \"commands\": [";
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const CommandReport &command = commands[c];
        out += c ? ", " : "";
        out += "{\"command\": " + quoted(command.command) + ", \"completed\": "
            + (command.completed ? "true" : "false") + ", \"outcome\": " + quoted(command.outcome)
            + ", \"exit_status\": " + std::to_string(command.exitStatus) + ", \"error\": "
            + (command.error ? quoted(*command.error) : "null") + ", \"started\": "
            + quoted(command.started) + ", \"ended\": " + quoted(command.ended) + ", \"tables\": [";
        for (std::size_t t = 0; t < command.tables.size(); ++t) {
            const TableCounts &table = command.tables[t];
            out += t ? ", " : "";
            out += "{\"file\": " + quoted(table.file) + ", \"table\": " + quoted(table.table)
                + ", \"read\": " + std::to_string(table.read)
                + ", \"changed\": " + std::to_string(table.changed)
                + ", \"appended\": " + std::to_string(table.appended)
                + ", \"deleted\": " + std::to_string(table.deleted) + ", \"fields\": {";
            // The index cannot place the commas, as unchanged fields are skipped: with counts of
            // {0, 3, 1} the first one written is at f = 1 and must have no comma before it.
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
            // The std::string is needed for the sum to compile, as two plain character pointers
            // cannot be added.
            for (std::size_t r = 0; r < source.rowsSkipped.size(); ++r)
                out += (r ? ", " : "") + std::string("{\"row\": ")
                    + std::to_string(source.rowsSkipped[r].row)
                    + ", \"why\": " + quoted(source.rowsSkipped[r].why) + "}";
            out += "], \"rows_past_end\": " + std::to_string(source.rowsPastEnd)
                + ", \"values_noted\": [";
            for (std::size_t v = 0; v < source.valuesNoted.size(); ++v) {
                const NotedValue &noted = source.valuesNoted[v];
                out += (v ? ", " : "") + std::string("{\"row\": ") + std::to_string(noted.row)
                    + ", \"column\": " + quoted(noted.column) + ", \"value\": "
                    + quoted(noted.value) + ", \"message\": " + quoted(noted.message) + "}";
            }
            out += "]}";
        }
        out += "], \"backup\": " + (command.backup ? quoted(*command.backup) : "null");
        // The files key appears only for a command that reported on files, whereas tables and
        // sources are written even when empty, so a reader must allow for its absence.
        if (!command.files.empty()) {
            out += ", \"files\": [";
            for (std::size_t f = 0; f < command.files.size(); ++f) {
                const FileReport &file = command.files[f];
                out += f ? ", " : "";
                out += "{\"path\": " + quoted(file.path)
                    + ", \"present\": " + (file.present ? "true" : "false")
                    + ", \"size\": " + std::to_string(file.bytes) + ", \"size_after\": "
                    + (file.bytesAfter ? std::to_string(*file.bytesAfter) : "null")
                    + ", \"free_space\": " + std::to_string(file.freeBytes) + ", \"problems\": [";
                for (std::size_t p = 0; p < file.problems.size(); ++p)
                    out += (p ? ", " : "") + quoted(file.problems[p]);
                out += "], \"sound_backup\": "
                    + (file.soundBackup ? quoted(*file.soundBackup) : "null") + "}";
            }
            out += "]";
        }
        out += "}";
    }
    return out + "]}\n";
}

} // namespace purgeval::engine
