/*
 * Tries a command in the engine's dry run, words what it would do, and later compares that trial
 * with the real run. The trial collects the command's messages instead of showing them, and stores
 * its result and report in a Preview. From that Preview come the text for the user and the answer
 * to whether the command may be applied. After the real run, the two reports are matched by table
 * and by source, and their differences become lines of text.
 */
#include "app/Preview.h"

#include "workstation/Error.h"

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>

namespace purgeval::app {

namespace {

// Forwards the cursor and the boxes' texts to the window's Ui, and keeps the messages.
class PreviewUi : public job::Ui
{
public:
    PreviewUi(job::Ui &window, std::vector<std::string> &messages)
        : m_window(window), m_messages(messages)
    {
    }

    void setBusy(bool busy) override { m_window.setBusy(busy); }
    // Kept in the order shown, for previewText to list; no message box opens during the trial.
    void showMessage(const std::string &text) override { m_messages.push_back(text); }
    std::string nbPatients() override { return m_window.nbPatients(); }
    std::string dateValidation() override { return m_window.dateValidation(); }
    std::string askNbPatients(std::string_view what, std::string_view example) const override
    {
        // Passed on so that the wording stays the window's own, as it would be in the real run.
        return m_window.askNbPatients(what, example);
    }
    std::string howToRestore(std::string_view set) const override
    {
        return m_window.howToRestore(set);
    }
    // The list has room for where the value was.
    void showMessageAbout(const std::string &text, const std::string &where) override
    {
        m_messages.push_back(text + " - " + where);
    }

private:
    // Both are references: the window and the message list must outlive this object.
    job::Ui &m_window;
    std::vector<std::string> &m_messages;
};

std::string counted(std::int64_t n, std::string_view one, std::string_view many)
{
    // Singular from -1 to 1, plural beyond, as French does: "0 lu", "1 lu", "2 lus".
    return std::to_string(n) + " " + std::string(n > 1 || n < -1 ? many : one);
}

std::string countsOf(const engine::TableCounts &counts)
{
    return counted(counts.read, "lu", "lus") + ", " + counted(counts.changed, "modifié", "modifiés")
        + ", " + counted(counts.appended, "ajouté", "ajoutés") + ", "
        + counted(counts.deleted, "supprimé", "supprimés");
}

// The first line of a text (an error's, before what was written before it).
std::string firstLine(const std::string &text)
{
    // Without a line break, find gives npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
}

} // namespace

Preview runPreview(
    const job::Command &command, engine::Engine &engine, const job::Folders &folders, job::Ui &ui)
{
    Preview preview;
    try {
        // Has to succeed before the command is run, since it is what puts the engine in its dry
        // run. If it throws, the function returns without running anything.
        engine.startDryRun();
    } catch (const std::exception &error) {
        preview.result = {job::CommandResult::Status::Failed,
            "L'aperçu n'a pas pu être préparé, rien n'a été lancé : " + std::string(error.what()),
            {}};
        // Only a workstation::Error knows which file it concerns; for other exceptions the file
        // stays empty.
        if (const auto *ours = dynamic_cast<const workstation::Error *>(&error))
            preview.result.file = ours->file();
        return preview;
    }
    // Writes straight into preview.messages, so the messages shown before an error are kept as
    // well.
    PreviewUi collecting(ui, preview.messages);
    job::JobContext job(collecting, engine, folders);
    preview.result = job::runCommand(command, job);
    // Tells a command that ran and failed from a dry run that could not start: both have the
    // status Failed, but only the first can be applied.
    preview.ran = true;
    // back() on an empty list is undefined, so without a command report preview.report keeps its
    // default state.
    if (!engine.report().commands.empty())
        preview.report = engine.report().commands.back();
    return preview;
}

// A Failed trial may still be applied, as the real command would keep what it wrote before the
// error, and previewText says so. A refusal would change nothing, and a cancelled trial does not
// show the whole effect.
bool canApply(const Preview &preview)
{
    return preview.ran && preview.result.status != job::CommandResult::Status::Refused
        && preview.result.status != job::CommandResult::Status::Cancelled;
}

std::string previewText(const Preview &preview, std::string_view caption)
{
    const std::string named = "« " + std::string(caption) + " »";
    std::string text = "Aperçu de " + named
        + " : la commande a été essayée sur des copies des fichiers. Rien n'a encore été écrit "
          "dans les fichiers du cabinet.\n\n";
    switch (preview.result.status) {
    case job::CommandResult::Status::Refused:
        // The report's own error text is preferred; the result's serves when the report has none.
        text += "La commande refuserait de travailler et ne changerait rien :\n"
            + preview.report.error.value_or(preview.result.error) + "\n";
        break;
    case job::CommandResult::Status::Failed:
        text += "La commande s'arrêterait sur une erreur ; ce qu'elle aurait écrit avant "
                "l'erreur serait gardé :\n"
            + firstLine(preview.result.error) + "\n";
        break;
    default:
        text += "La commande irait jusqu'au bout.\n";
        break;
    }
    // Only chooses the heading below: a command that reads without changing, adding or deleting
    // records is announced as changing nothing.
    bool writes = std::any_of(preview.report.tables.begin(), preview.report.tables.end(),
        [](const engine::TableCounts &t) { return t.changed || t.appended || t.deleted; });
    const std::string counts = preview.report.countsText();
    if (counts.empty())
        text += "\nElle ne lirait ni ne changerait aucun enregistrement.\n";
    else {
        // In short first, a line for each table and source, then the report's detail.
        text += std::string(writes ? "\nCe qu'elle lirait et changerait, en bref :\n"
                                   : "\nCe qu'elle lirait (elle ne changerait rien), en bref :\n");
        for (std::size_t at = 0; at < counts.size();) {
            // find gives npos on a last line without a line break; min brings it back to the end
            // of the text.
            std::size_t end = std::min(counts.find('\n', at), counts.size());
            // Keeps the unindented lines and drops blank or indented ones, which are left to the
            // detail. From "A\n  b\n" only "A" is taken. This relies on countsText indenting its
            // details with spaces.
            if (end > at && counts[at] != ' ')
                text += counts.substr(at, end - at) + "\n";
            at = end + 1;
        }
        text += "\nEn détail :\n" + counts;
    }
    if (!preview.messages.empty()) {
        text += "\nMessages qu'elle afficherait :\n";
        for (const std::string &message : preview.messages)
            text += "    " + message + "\n";
    }
    if (canApply(preview))
        text += "\nAppliquer : lancer la commande sur les fichiers du cabinet, comme un clic sans "
                "aperçu (sauvegarde prise avant d'écrire, rapport gardé). Annuler : ne rien "
                "écrire.";
    return text;
}

// Compares how the commands ended, the record counts per table, the changes per field and the rows
// per source. An empty result means that these agree; error texts, for one, are not compared.
std::vector<std::string> previewDifferences(
    const engine::CommandReport &preview, const engine::CommandReport &real)
{
    std::vector<std::string> out;
    if (preview.outcome != real.outcome)
        out.push_back("fin de la commande : " + preview.howItEnded() + " à l'aperçu, "
            + real.howItEnded() + " pour de vrai");

    using Key = std::pair<std::string, std::string>;
    // The map sorts its keys, so the order met is kept apart: the preview's tables first, then
    // those found only in the real run.
    std::vector<Key> order;
    std::map<Key, std::pair<const engine::TableCounts *, const engine::TableCounts *>> tables;
    for (const engine::TableCounts &t : preview.tables) {
        Key key {t.file, t.table};
        if (!tables.contains(key))
            order.push_back(key);
        // The maps hold pointers into the two reports, valid because both outlive this call.
        tables[key].first = &t;
    }
    for (const engine::TableCounts &t : real.tables) {
        Key key {t.file, t.table};
        if (!tables.contains(key))
            order.push_back(key);
        tables[key].second = &t;
    }
    // Stands in for a table found in only one report, so that it is compared like the others
    // instead of being skipped.
    static const engine::TableCounts none;
    for (const Key &key : order) {
        const engine::TableCounts &before = tables[key].first ? *tables[key].first : none;
        const engine::TableCounts &after = tables[key].second ? *tables[key].second : none;
        const std::string where = key.first + ", table " + key.second;
        if (std::tie(before.read, before.changed, before.appended, before.deleted)
            != std::tie(after.read, after.changed, after.appended, after.deleted))
            out.push_back(where + " : " + countsOf(before) + " à l'aperçu ; " + countsOf(after)
                + " pour de vrai");
        // Values changed per field, by name: each field once, in the order met.
        std::vector<std::string> fields;
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> changes;
        auto add = [&](const engine::TableCounts &t, bool isReal) {
            // Names and changes are parallel lists; stopping at the shorter one avoids reading
            // past the end of either.
            for (std::size_t f = 0; f < t.fieldNames.size() && f < t.fieldChanges.size(); ++f) {
                if (!changes.contains(t.fieldNames[f]))
                    fields.push_back(t.fieldNames[f]);
                // Adds up, so a name that occurs twice in one table gives a single total and a
                // single line.
                auto &pair = changes[t.fieldNames[f]];
                (isReal ? pair.second : pair.first) += t.fieldChanges[f];
            }
        };
        add(before, false);
        add(after, true);
        for (const std::string &field : fields) {
            auto [was, is] = changes[field];
            // Checked apart from the record counts: two runs can both change 5 records, yet one
            // changes 5 values of a field and the other 3.
            if (was != is)
                out.push_back(where + ", champ " + field + " : "
                    + counted(was, "valeur changée", "valeurs changées") + " à l'aperçu, "
                    + std::to_string(is) + " pour de vrai");
        }
    }

    std::vector<std::string> paths;
    std::map<std::string, std::pair<const engine::SourceReport *, const engine::SourceReport *>>
        sources;
    for (const engine::SourceReport &s : preview.sources) {
        // Same matching as for the tables, with the path alone as the key.
        if (!sources.contains(s.path))
            paths.push_back(s.path);
        sources[s.path].first = &s;
    }
    for (const engine::SourceReport &s : real.sources) {
        if (!sources.contains(s.path))
            paths.push_back(s.path);
        sources[s.path].second = &s;
    }
    static const engine::SourceReport noSource;
    for (const std::string &path : paths) {
        const engine::SourceReport &before = sources[path].first ? *sources[path].first : noSource;
        const engine::SourceReport &after = sources[path].second ? *sources[path].second : noSource;
        if (before.rowsRead != after.rowsRead)
            out.push_back(path + " : " + counted(before.rowsRead, "ligne lue", "lignes lues")
                + " à l'aperçu, " + std::to_string(after.rowsRead) + " pour de vrai");
        // Reduces the skipped rows to their numbers, so that only which rows were skipped, and in
        // what order, is compared.
        auto rows = [](const engine::SourceReport &s) {
            std::vector<std::int64_t> r;
            for (const engine::SkippedRow &skipped : s.rowsSkipped)
                r.push_back(skipped.row);
            return r;
        };
        // Compares the rows and not just their count: skipping 4 and 9, then 4 and 12, is reported
        // although both sides show 2, which is why the text adds that the rows are not the same.
        if (rows(before) != rows(after))
            out.push_back(path + " : "
                + counted(
                    std::int64_t(before.rowsSkipped.size()), "ligne ignorée", "lignes ignorées")
                + " à l'aperçu, " + std::to_string(after.rowsSkipped.size())
                + " pour de vrai (pas les mêmes lignes)");
        if (before.rowsPastEnd != after.rowsPastEnd)
            out.push_back(path + " : "
                + counted(before.rowsPastEnd, "ligne demandée", "lignes demandées")
                + " après la fin de la feuille à l'aperçu, " + std::to_string(after.rowsPastEnd)
                + " pour de vrai");
    }
    return out;
}

std::string comparisonText(const std::vector<std::string> &differences)
{
    // Expects the list from previewDifferences, where empty means that no difference was found.
    if (differences.empty())
        return "Le rapport de la commande est celui de l'aperçu.";
    std::string text = "Le rapport de la commande diffère de l'aperçu (un autre programme a pu "
                       "écrire dans les fichiers entre l'aperçu et la commande) :";
    for (const std::string &line : differences)
        text += "\n- " + line;
    text += "\nCe qui a été fait est dans le rapport de la commande (menu Rapport).";
    return text;
}

namespace texts {

std::string previewStopped(std::string_view caption)
{
    return "L'aperçu de « " + std::string(caption)
        + " » a été arrêté à votre demande : rien n'a été écrit dans les fichiers du cabinet.";
}

} // namespace texts

} // namespace purgeval::app
