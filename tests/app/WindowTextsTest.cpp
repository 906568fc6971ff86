// What both windows show from shared texts: the report view's French text read back from a kept
// report's JSON (whatever the names and texts hold, and a damaged file said as such), and the
// reversed date that Command2 takes without a question.

#include "app/WindowTexts.h"

#include "support/Practice.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(ReportView, ReadsBackEveryCountAndTextTheReportWrote)
{
    engine::RunReport run;
    run.program = "purgeval-batch";
    engine::CommandReport &kelvo = run.begin("cmd_RécupKelvo");
    kelvo.completed = true;
    kelvo.backup = "2026-12-16_14-03-22_cmd_RécupKelvo";
    engine::TableCounts &acts =
        kelvo.table("Actes.mdb", "Actes", {"CodeSoin", "Montant", "Libellé"});
    acts.read = 1234567;
    acts.changed = 3;
    acts.appended = 24;
    acts.fieldChanges = {0, 2, 1};
    // Quotes, backslashes, line breaks, control characters and characters beyond the first
    // plane: escaped by the writer, each must come back as it was.
    engine::SourceReport &source = kelvo.source("C:\\TAVO\\ACTES \"2024\".XLS");
    source.rowsRead = 26;
    source.rowSkipped(7, "Ce n'est pas un chiffre : « à voir »\n\tdeuxième ligne \x01 😀");
    source.rowSkipped(12, "");
    engine::CommandReport &stopped = run.begin("cmdPurgeval");
    stopped.table("Patient.mdb", "TabPat", {"Nom"}).deleted = 2;

    TemporaryFolder folder;
    const fs::path file = folder.path() / "rapport.json";
    writeFile(file, run.toJson());

    const std::vector<engine::CommandReport> read = app::texts::readReport(file);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].toText(), kelvo.toText());
    EXPECT_EQ(read[1].toText(), stopped.toText());
    EXPECT_EQ(app::texts::reportText(file),
        kelvo.toText("Récup Données Kelvo (cmd_RécupKelvo)")
            + stopped.toText("Lancer Purgeval (cmdPurgeval)"));
}

TEST(ReportView, ADamagedReportIsSaidUnreadable)
{
    const struct
    {
        const char *name;
        std::string text;
    } rows[] = {
        {"Empty", ""},
        {"CutShort", R"({"program": "purgeval-batch", "commands": [{"command": "cmdPurg)"},
        {"NoCommands", R"({"program": "purgeval-batch", "commands": []})"},
        {"NotAnObject", R"(["cmdPurgeval"])"},
        {"BadEscape", R"({"commands": [{"command": "cmd\u12"}]})"},
        {"TrailingGarbage", R"({"commands": [{"command": "cmdPurgeval"}]} x)"},
        {"NestedBeyondAnyReport", std::string(100000, '[') + std::string(100000, ']')},
    };
    TemporaryFolder folder;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = folder.path() / (std::string(row.name) + ".json");
        writeFile(file, row.text);
        EXPECT_EQ(app::texts::reportText(file),
            "Ce rapport est illisible : " + workstation::utf8FromPath(file));
    }
}

} // namespace
} // namespace purgeval::test
