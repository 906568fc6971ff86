// The seven commands that the other benchmarks leave out, each against the engine alone
// reaching the same end state: "Réparation Règlements", "Praticien3 DURLAC", "Creation Codes
// Actes", "Réparation Demandes d'Entente", "Transfert Patients", "Récup Patients Médaroque",
// "Récup Données Orvane Dos". Not run by ctest.
//
//     cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-release -j2 --target bench_commands
//     build-release/bench/commands/bench_commands [--scale N] [--repeat N] [--keep] [COMMAND...]
//
// COMMAND is a control name (RepReglements, cmdChangeNumPraticienDURLAC, cmdCreationCodeActes,
// cmdRepDemEntente, Command1, RecupPatientMédaroque, cmdRecupDonneesOrvaneDos); all seven by
// default. --scale 1 (the default) is a large practice: 200 000 acts, 50 000 patients, 100 000
// payments, receipts and comments, 20 000 agreement requests, a 100 000-line care-code file and
// a 20 000-row Médaroque workbook; --scale 10 is ten times it. The Médaroque workbook is the
// exception: a legacy sheet holds at most 65 536 rows, and the NbPatients box takes no more,
// so one import never reads more than 65 535 patients; a scale below 1 (--scale 0.1) makes a
// small practice, for a run under a profiler; at a scale past 3 the workbook is at
// that limit (65 535 patient rows) while the patient file it appends to is at the full scale.
// The codes of "Creation Codes Actes" are 400 whatever the scale: a practice's acts use a few
// hundred care codes, however many acts it has.
//
// Each command is run, best of --repeat runs (3 by default), each run on fresh copies of the
// same generated files, in a temporary folder with its own Wine-like prefix:
//   (a) purgeval-batch COMMAND, the backup before the first write included;
//   (b) purgeval-bench-job COMMAND: the same without the backup;
//   (c) the engine alone: the sqlite3 shell reaching the same end state in one transaction (one
//       statement per table where the work is set-based, one INSERT per record for the imports,
//       whose parsing of the source is the command's own work).
// The end states of (a), (b) and (c) are compared record for record (a comment's time of day
// left out). Printed: elapsed and processor times, peak memory of (a), the records per second,
// the ratio a/c and b/c; then one line per command starting with "RESULT" and tab-separated
// fields, for tools/bench-all.sh. Exit status 0, 1 when a run fails or end states differ, 2
// when a ratio (backup included) is over 1.5 or the memory at or over 64 MiB.

#include "BenchSupport.h"
#include "catalogue/Catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace purgeval;
using bench::sqlName;
using bench::sqlText;

namespace {

constexpr double kTargetRatio = 1.5;
constexpr double kTargetMiB = 64;
constexpr int kSheetRows = 65536;
constexpr int kCareCodes = 400;
constexpr int kRareCodes = 50; // of the 400

struct Options
{
    double scale = 1; // of a large practice
    int repeat = 3;
    bool keep = false;
    std::vector<std::string> commands;
};

// A field's value in record i: the value the generator gives (nullopt for Null), else a
// plausible one after the field's kind.
using Generator = std::function<std::optional<std::string>(const catalogue::Field &, long long)>;

std::optional<std::string> plain(const catalogue::Field &field, long long i)
{
    char text[64];
    switch (field.kind) {
    case catalogue::Kind::Date:
        std::snprintf(
            text, sizeof text, "%04lld%02lld%02lld", 2010 + i % 12, 1 + i % 12, 1 + i % 28);
        return text;
    case catalogue::Kind::Time:
        return "093000";
    case catalogue::Kind::YesNo:
        return i % 4 == 0 ? "-1" : "0";
    case catalogue::Kind::Digits:
        return std::to_string(i % 5000);
    case catalogue::Kind::Amount:
        std::snprintf(text, sizeof text, "%lld,%02lld", 10 + i % 400, i % 100);
        return text;
    case catalogue::Kind::Text:
        if (i % 13 == 0)
            return std::nullopt;
        return field.name + " " + std::to_string(i % 997);
    }
    return std::nullopt;
}

// Creates table (from the catalogue) in file and fills it with rows records.
void createTable(const fs::path &file, std::string_view tableName, long long rows,
    const Generator &generator = plain)
{
    const catalogue::Table &table = catalogue::table(tableName);
    bench::Sqlite db(file);
    db.exec(catalogue::createTableSql(table));
    if (rows == 0)
        return;
    std::string names, marks;
    for (const catalogue::Field &field : table.fields) {
        names += (names.empty() ? "" : ", ") + sqlName(field.name);
        marks += marks.empty() ? "?" : ", ?";
    }
    sqlite3_stmt *insert = db.prepare(
        "INSERT INTO " + sqlName(table.name) + " (" + names + ") VALUES (" + marks + ")");
    db.exec("BEGIN");
    for (long long i = 0; i < rows; ++i) {
        for (std::size_t c = 0; c < table.fields.size(); ++c) {
            std::optional<std::string> value = generator(table.fields[c], i);
            if (!value)
                sqlite3_bind_null(insert, int(c) + 1);
            else if (table.fields[c].kind == catalogue::Kind::YesNo)
                sqlite3_bind_int(insert, int(c) + 1, std::atoi(value->c_str()));
            else
                sqlite3_bind_text(
                    insert, int(c) + 1, value->c_str(), int(value->size()), SQLITE_TRANSIENT);
        }
        db.step(insert);
    }
    db.exec("COMMIT");
    sqlite3_finalize(insert);
}

void writeText(const fs::path &file, const std::string &text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// Where a case's files are: the practice's drive C as generated (its data folder and the
// sources), and the engine's copy of the files it writes.
struct Places
{
    fs::path pristine; // a copy of drive C, as generated
    fs::path data; // the data folder inside pristine
    fs::path engine; // the engine's folder: copies of the files the script works on
    fs::path script; // the engine's script
};

struct Compared
{
    std::string file; // relative to drive C
    std::string_view table;
    std::vector<std::string> ignored = {};
};

// One command's benchmark.
struct Case
{
    std::string control;
    std::string caption;
    std::vector<std::string> options; // before the control name
    std::string records; // what the throughput counts
    std::string mainFile; // the file the sqlite3 shell opens (relative to drive C)
    // Makes the pristine files and the engine's script; returns the records counted.
    std::function<long long(const Places &, double scale)> make;
    std::vector<Compared> compared;
};

// A count of a large practice, at the scale (at least 1).
long long count(long long base, double scale)
{
    return std::max(1LL, (long long)(double(base) * scale));
}

std::string dataFile(std::string_view name)
{
    return "Base/Fichiers/" + std::string(name);
}

std::string attach(const Places &places, std::string_view file, const char *schema)
{
    return "ATTACH " + sqlText((places.engine / dataFile(file)).string()) + " AS " + schema + ";\n";
}

// --- Réparation Règlements -------------------------------------------------------------------

// The amounts the repair meets: numbers in the regional forms, with spaces around, grouped,
// and what does not count as a number (the empty text, letters, Null).
std::optional<std::string> paymentAmount(long long i, int column)
{
    static const char *const kForms[] = {
        "81,99", "81.99", " 12,50 ", "125", "", "abc", nullptr, "1 234,50"};
    const char *form = kForms[(i * 3 + column) % 8];
    return form ? std::optional<std::string>(form) : std::nullopt;
}

long long makeRepReglements(const Places &places, double scale)
{
    long long payments = count(100000, scale);
    createTable(places.data / std::string(catalogue::kReglements), catalogue::kTabReglements,
        payments, [](const catalogue::Field &field, long long i) {
            if (field.name == "MontantFrancs")
                return paymentAmount(i, 0);
            if (field.name == "MontantEuros")
                return paymentAmount(i, 1);
            return plain(field, i);
        });
    auto notNumber = [](const char *f) {
        return std::string("(") + f + " IS NULL OR trim(" + f + ") = '' OR trim(" + f
            + ") GLOB '*[^0-9., ]*')";
    };
    writeText(places.script,
        "BEGIN;\nUPDATE \"Règlements\" SET MontantFrancs = CASE WHEN " + notNumber("MontantFrancs")
            + " THEN '0' ELSE MontantFrancs END, MontantEuros = CASE WHEN "
            + notNumber("MontantEuros") + " THEN '0' ELSE MontantEuros END WHERE "
            + notNumber("MontantFrancs") + " OR " + notNumber("MontantEuros") + ";\nCOMMIT;\n");
    return payments;
}

// --- Praticien3 DURLAC -----------------------------------------------------------------------

// Practitioner and receipt numbers: 0 in the forms CLng reads as 0, other numbers, Null and the
// empty text (which CLng does not read).
std::optional<std::string> practitioner(long long i)
{
    static const char *const kForms[] = {"0", "1", "2", "3", "00", " 0", nullptr, "", "4"};
    const char *form = kForms[i % 9];
    return form ? std::optional<std::string>(form) : std::nullopt;
}

long long makeDurlac(const Places &places, double scale)
{
    struct Pass
    {
        std::string_view file, table;
        const char *field;
        long long rows;
        const char *schema;
    };
    const Pass passes[] = {
        {catalogue::kActes, catalogue::kTabActes, "NumPraticien", count(200000, scale), "main"},
        {catalogue::kRecette, catalogue::kTabRecet, "RNordre", count(100000, scale), "recette"},
        {catalogue::kReglements, catalogue::kTabReglements, "NumPraticien", count(100000, scale),
            "reglements"},
        {catalogue::kCommentaires, catalogue::kTabCommentaires, "NumPraticien",
            count(100000, scale), "commentaires"},
    };
    std::string script;
    std::string updates;
    long long records = 0;
    for (const Pass &pass : passes) {
        std::string name = pass.field;
        createTable(places.data / std::string(pass.file), pass.table, pass.rows,
            [&](const catalogue::Field &field, long long i) {
                return field.name == name ? practitioner(i) : plain(field, i);
            });
        records += pass.rows;
        if (std::string_view(pass.schema) != "main")
            script += attach(places, pass.file, pass.schema);
        std::string f = sqlName(name);
        updates += "UPDATE " + std::string(pass.schema) + "." + sqlName(pass.table) + " SET " + f
            + " = '3' WHERE trim(" + f + ") <> '' AND trim(" + f
            + ") NOT GLOB '*[^0-9]*' AND CAST(trim(" + f + ") AS INTEGER) = 0;\n";
    }
    writeText(places.script, script + "BEGIN;\n" + updates + "COMMIT;\n");
    return records;
}

// --- Creation Codes Actes --------------------------------------------------------------------

long long makeCreationCodeActes(const Places &places, double scale)
{
    long long acts = count(200000, scale);
    static const char *const kCodesSecu[] = {"SPR", " SPR ", "spr", "SC", "HN"};
    static const char *const kCoefficients[] = {"30", "55", "65", " 40 "};
    // Most acts carry one of the common codes; the rare ones (one act in a thousand, in the
    // second half of the table) are first met deep in the table, as a code that came into use
    // late is: looking up its first act reads half the table.
    const int common = kCareCodes - kRareCodes;
    createTable(places.data / std::string(catalogue::kActes), catalogue::kTabActes, acts,
        [acts, common](const catalogue::Field &field, long long i) -> std::optional<std::string> {
            int code = int(i % common);
            if (i >= acts / 2 && i % 1000 == 999)
                code = common + int((i - acts / 2) / 1000 % kRareCodes);
            char text[32];
            if (field.name == "CodeSoin") {
                std::snprintf(text, sizeof text, "C%04d", code);
                return text;
            }
            if (field.name == "Libellé")
                return "Détartrage et polissage, séance " + std::to_string(i);
            if (field.name == "CodeSecu")
                return kCodesSecu[code % 5];
            if (field.name == "Coefficient")
                return kCoefficients[code % 4];
            return plain(field, i);
        });
    createTable(places.data / std::string(catalogue::kFisoin), catalogue::kFisoinParPrat, 0);
    writeText(places.script,
        attach(places, catalogue::kFisoin, "fisoin")
            + "BEGIN;\n"
              "INSERT INTO fisoin.FisoinParPrat (numeroPraticien, code, Libelle, Complet, CodeSS, "
              "quantite, Montant, famindex, Matiere, nl, Complet2)\n"
              "  SELECT p.n, a.CodeSoin, substr(a.\"Libellé\", 1, 10), a.\"Libellé\", a.CodeSecu, "
              "a.Coefficient, '0', CASE WHEN trim(a.CodeSecu) = 'SPR' AND CAST(trim(a.Coefficient) "
              "AS REAL) NOT IN (55, 65) THEN '14' ELSE '15' END, '', '', a.\"Libellé\"\n"
              "  FROM (SELECT min(_rowid_) AS first FROM Actes "
              "GROUP BY CodeSoin COLLATE NOCASE) AS c\n"
              "  JOIN Actes AS a ON a._rowid_ = c.first\n"
              "  CROSS JOIN (SELECT '1' AS n UNION ALL SELECT '2' UNION ALL SELECT '3') AS p\n"
              "  ORDER BY c.first, p.n;\n"
              "COMMIT;\n");
    return acts;
}

// --- Réparation Demandes d'Entente -----------------------------------------------------------

long long makeRepDemEntente(const Places &places, double scale)
{
    long long requests = count(20000, scale);
    long long comments = count(100000, scale);
    const long long alarms = 1000;
    // Request i is request j of the permutation j = i * 7919 mod n (7919 is prime to n): each
    // patient has requests 2 and 1, stored in no particular order, each pair unique.
    createTable(places.data / std::string(catalogue::kDepOrtho), catalogue::kFeuille, requests,
        [requests](const catalogue::Field &field, long long i) -> std::optional<std::string> {
            long long j = (i * 7919) % requests;
            if (field.name == "NumPatient")
                return std::to_string(1 + j / 2);
            if (field.name == "NumDemande")
                return std::to_string(2 - j % 2);
            if (field.name == "NumPrat")
                return std::to_string(1 + i % 3);
            return plain(field, i);
        });
    createTable(places.data / std::string(catalogue::kCommentaires), catalogue::kTabCommentaires,
        comments, [](const catalogue::Field &field, long long i) -> std::optional<std::string> {
            if (field.name != "Libellé")
                return plain(field, i);
            switch (i % 10) {
            case 0:
            case 1:
                return "Demande d'Entente (" + std::to_string(1 + i % 2) + ") : ";
            case 2:
                return "Rappel : Demande d'Entente envoyée le " + std::to_string(i);
            case 3:
                return "demande d'entente en cours"; // small letters: kept
            default:
                return "Contrôle, rendez-vous dans six mois " + std::to_string(i);
            }
        });
    const std::string oldWording = "Avez-vous créé la demande d''entente";
    createTable(places.data / std::string(catalogue::kAlarmes), catalogue::kAlarme, alarms,
        [&](const catalogue::Field &, long long i) -> std::optional<std::string> {
            switch (i % 3) {
            case 0:
                return oldWording;
            case 1:
                return oldWording + " pour ce patient ?";
            default:
                return "Rappel " + std::to_string(i);
            }
        });
    writeText(places.script,
        attach(places, catalogue::kDepOrtho, "dep") + attach(places, catalogue::kAlarmes, "al")
            + "BEGIN;\n"
              "DELETE FROM Commentaires WHERE instr(\"Libellé\", 'Demande d''Entente') > 0;\n"
              "INSERT INTO Commentaires (DateCommentaire, \"Libellé\", NumPatient, NumPraticien, "
              "NumDent, Heure)\n"
              "  SELECT DateDoc, 'Demande d''Entente (' || NumDemande || ') : ', CAST(NumPatient "
              "AS INTEGER), CAST(NumPrat AS INTEGER), '1', strftime('%H%M%S', 'now', 'localtime') "
              "FROM dep.Feuille ORDER BY NumPatient ASC, NumDemande ASC;\n"
              "UPDATE al.Alarme SET Description = substr(Description, 1, instr(Description, "
              "'Avez-vous créé la demande d''''entente') - 1) || 'Avez-vous créé la demande "
              "d''entente' || substr(Description, instr(Description, 'Avez-vous créé la demande "
              "d''''entente') + 36) WHERE instr(Description, 'Avez-vous créé la demande "
              "d''''entente') > 0;\n"
              "COMMIT;\n");
    return comments + requests;
}

// --- Transfert Patients ----------------------------------------------------------------------

const char *const kZeroed[] = {"PointHisto", "PointDevis", "PointAntec", "PointDivers", "PointPdb",
    "PointPdt", "PointFamille", "PointDevis1", "PointDevis2", "PointDevis3", "PointDevis4",
    "ResPat", "TauxCam", "TauxMut", "PenChargeTp", "Option"};

long long makeTransfert(const Places &places, double scale)
{
    long long patients = count(50000, scale);
    createTable(places.data / std::string(catalogue::kPatient), catalogue::kTabPat, patients);
    createTable(places.data / std::string(catalogue::kPatient1), catalogue::kTabPat, 0);
    std::string names, values;
    for (const catalogue::Field &field : catalogue::table(catalogue::kTabPat).fields) {
        bool zeroed = std::find_if(std::begin(kZeroed), std::end(kZeroed), [&](const char *z) {
            return field.name == z;
        }) != std::end(kZeroed);
        names += (names.empty() ? "" : ", ") + sqlName(field.name);
        values +=
            (values.empty() ? "" : ", ") + (zeroed ? std::string("'0'") : sqlName(field.name));
    }
    writeText(places.script,
        attach(places, catalogue::kPatient1, "p1") + "BEGIN;\nINSERT INTO p1.TabPat (" + names
            + ") SELECT " + values + " FROM main.TabPat ORDER BY _rowid_;\nCOMMIT;\n");
    return patients;
}

// --- Récup Patients Médaroque ----------------------------------------------------------------

std::string json(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += char(c);
    }
    return out + "\"";
}

// The workbook's row r (2 on) as the cells of its seven columns read, and what the command
// writes from them.
struct MedaroqueRow
{
    std::string c, i, k, l, m, n, z;
};

MedaroqueRow medaroqueRow(int r)
{
    MedaroqueRow row;
    char text[64];
    std::snprintf(text, sizeof text, "1 %02d %02d 75 %03d %03d %02d", 40 + r % 60, 1 + r % 12,
        r % 1000, (r * 7) % 1000, r % 97);
    row.c = text;
    row.i = (r % 11 == 0 ? "  " : "") + std::string("NOM ") + std::to_string(r);
    row.k = "Prénom " + std::to_string(r % 500);
    row.l = std::to_string(1 + r % 200) + " rue des Lilas";
    if (r % 7 == 0)
        row.m = "";
    else if (r % 5 == 0)
        row.m = "inconnue";
    else {
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", 1 + r % 28, 1 + r % 12, 1930 + r % 80);
        row.m = text;
    }
    std::snprintf(
        text, sizeof text, "01 %02d %02d %02d %02d", r % 100, (r / 100) % 100, r % 37, r % 89);
    row.n = text;
    row.z = r % 3 ? "Bât. B, escalier " + std::to_string(r % 9) : "";
    return row;
}

long long makeMedaroque(const Places &places, double scale)
{
    long long patients = count(50000, scale);
    int lastRow = int(std::min<long long>(count(20000, scale) + 1, kSheetRows));
    createTable(places.data / std::string(catalogue::kPatient), catalogue::kTabPat, patients);

    std::string cells = "[\"I1\", \"Nom\"]";
    std::string inserts;
    const std::string blank = "' '", zero = "'0'";
    for (int r = 2; r <= lastRow; ++r) {
        MedaroqueRow row = medaroqueRow(r);
        auto cell = [&](const char *column, const std::string &text) {
            if (!text.empty())
                cells += ", [" + json(column + std::to_string(r)) + ", " + json(text) + "]";
        };
        cell("C", row.c);
        cell("I", row.i);
        cell("K", row.k);
        cell("L", row.l);
        cell("M", row.m);
        cell("N", row.n);
        cell("Z", row.z);
        bool date = !row.m.empty() && row.m != "inconnue";
        // The fields in the order the command writes them.
        inserts += "INSERT INTO TabPat (Nom, Prenom, LettreSS, Titre, medecin, Adresse1, "
                   "Adresse2, CodePostal, Ville, Telephone, Profession, Telephone1, Poste, "
                   "DateNais, NomJF, CAM, NlienFam, PlienFam, NumeroSS, AssureSocN, PointHisto, "
                   "PointDevis, PointAntec, PointDivers, PointPdb, PointPdt, PointFamille, "
                   "AssureSocP, AdrPar, PointDevis1, PointDevis2, PointDevis3, PointDevis4, "
                   "ResPat, TelephoneP, Fax, mutuelle, TauxCam, TauxMut, PenChargeTp, Option, "
                   "Filler1, Filler2, DateDerLg, MontantHis, cmu, Email, Portable) VALUES ("
            + sqlText(row.i) + ", " + sqlText(row.k) + ", ' ', ' ', ' ', " + sqlText(row.l)
            + ", ' ', ' ', ' ', " + sqlText(row.n) + ", ' ', ' ', '', "
            + (date ? sqlText(row.m) : std::string("NULL")) + ", ' ', ' ', ' ', ' ', "
            + sqlText(row.c) + ", ' ', '0', '0', '0', '0', '0', '0', '0', ' ', " + sqlText(row.z)
            + ", '0', '0', '0', '0', '0', ' ', ' ', ' ', '0', '0', '0', '0', ' ', ' ', ' ', "
              "'0', ' ', ' ', ' ');\n";
    }
    fs::path book = places.pristine / "OrvaneMERLO" / "Patients.xls";
    fs::create_directories(book.parent_path());
    fs::path description = places.pristine.parent_path() / "medaroque.json";
    writeText(description,
        "{\"writer\": \"xlwt\", \"sheets\": [{\"name\": \"Feuil1\", \"cells\": [" + cells + "]}]}");
    std::cout << "writing the Médaroque workbook (" << lastRow - 1 << " rows) with python3-xlwt"
              << std::endl;
    if (bench::runProgram({"/usr/bin/python3", MAKE_XLS, description.string(), book.string()})
            .status
        != 0)
        throw std::runtime_error("make_xls.py failed");
    fs::remove(description);
    writeText(places.script, "BEGIN;\n" + inserts + "COMMIT;\n");
    return lastRow - 1;
}

// --- Récup Données Orvane Dos ----------------------------------------------------------------

long long makeOrvaneDos(const Places &places, double scale)
{
    long long lines = count(100000, scale);
    static const char *const kKeys[] = {"SPR", "SC", "HN", "spr"};
    std::string file, inserts;
    for (long long i = 0; i < lines; ++i) {
        if (i % 50 == 49) { // an empty line: a record of empty texts
            file += "\r\n";
            inserts += "INSERT INTO FisoinParPrat (numeroPraticien, code, Libelle, Complet, "
                       "CodeSS, quantite, Montant, famindex, Complet2) VALUES ('1', '', '', '', "
                       "'', '', '', '15', '');\n";
            continue;
        }
        char code[8], label[16], line[64], fee[16];
        std::snprintf(code, sizeof code, "D%02lld", i % 100);
        std::snprintf(label, sizeof label, "D\xe9t%05lld", i % 100000); // é in Windows-1252
        const char *key = kKeys[i % 4];
        std::snprintf(fee, sizeof fee, "%7.2f", double(10 + i % 900) + double(i % 100) / 100);
        std::snprintf(line, sizeof line, "%-3s%-10s%-3s%3lld %s", code, label, key, 1 + i % 3, fee);
        file += std::string(line) + "\r\n";
        std::string labelUtf8 = "Dét" + std::string(label + 3);
        std::string quantity = "  " + std::to_string(1 + i % 3);
        std::string montant = fee;
        std::replace(montant.begin(), montant.end(), '.', ',');
        inserts += "INSERT INTO FisoinParPrat (numeroPraticien, code, Libelle, Complet, CodeSS, "
                   "quantite, Montant, famindex, Complet2) VALUES ('1', "
            + sqlText(code) + ", " + sqlText(labelUtf8) + ", " + sqlText(labelUtf8) + ", "
            + sqlText(key) + ", " + sqlText(quantity) + ", " + sqlText(montant) + ", "
            + (std::string_view(key) == "SPR" ? "'10'" : "'15'") + ", " + sqlText(labelUtf8)
            + ");\n";
    }
    writeText(places.pristine / "soc" / "ORVFS", file);
    fs::create_directories(places.pristine / "OrvaneMERLO" / "Fichiers");
    createTable(
        places.pristine / "OrvaneMERLO" / "Fichiers" / "Fisoin.mdb", catalogue::kFisoinParPrat, 0);
    writeText(places.script, "BEGIN;\n" + inserts + "COMMIT;\n");
    return lines;
}

std::vector<Case> cases()
{
    return {
        {"RepReglements", "Réparation Règlements", {}, "payments", dataFile(catalogue::kReglements),
            makeRepReglements, {{dataFile(catalogue::kReglements), catalogue::kTabReglements}}},
        {"cmdChangeNumPraticienDURLAC", "Praticien3 DURLAC", {}, "records",
            dataFile(catalogue::kActes), makeDurlac,
            {{dataFile(catalogue::kActes), catalogue::kTabActes},
                {dataFile(catalogue::kRecette), catalogue::kTabRecet},
                {dataFile(catalogue::kReglements), catalogue::kTabReglements},
                {dataFile(catalogue::kCommentaires), catalogue::kTabCommentaires}}},
        {"cmdCreationCodeActes", "Creation Codes Actes", {}, "acts", dataFile(catalogue::kActes),
            makeCreationCodeActes, {{dataFile(catalogue::kFisoin), catalogue::kFisoinParPrat}}},
        {"cmdRepDemEntente", "Réparation Demandes d'Entente", {}, "comments and requests",
            dataFile(catalogue::kCommentaires), makeRepDemEntente,
            {{dataFile(catalogue::kCommentaires), catalogue::kTabCommentaires, {"Heure"}},
                {dataFile(catalogue::kAlarmes), catalogue::kAlarme}}},
        {"Command1", "Transfert Patients", {}, "patients", dataFile(catalogue::kPatient),
            makeTransfert, {{dataFile(catalogue::kPatient1), catalogue::kTabPat}}},
        {"RecupPatientMédaroque", "Récup Patients Médaroque", {}, "rows",
            dataFile(catalogue::kPatient), makeMedaroque,
            {{dataFile(catalogue::kPatient), catalogue::kTabPat}}},
        {"cmdRecupDonneesOrvaneDos", "Récup Données Orvane Dos", {}, "lines",
            "OrvaneMERLO/Fichiers/Fisoin.mdb", makeOrvaneDos,
            {{"OrvaneMERLO/Fichiers/Fisoin.mdb", catalogue::kFisoinParPrat}}},
    };
}

// Copies a folder's tree into another, replacing what is there.
void copyTree(const fs::path &from, const fs::path &to)
{
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

struct Outcome
{
    bench::Best job, plainJob, engine;
    long long records = 0;
    bool ok = true;
};

Outcome runCase(const Case &c, const Options &options, const fs::path &root)
{
    Places places;
    fs::path folder = root / c.control;
    places.pristine = folder / "pristine";
    places.data = places.pristine / "Base" / "Fichiers";
    places.engine = folder / "engine";
    places.script = folder / "engine.sql";
    fs::create_directories(places.data);

    // The practice whose drive C is replaced before each run of the command.
    bench::Practice practice(folder);
    fs::copy_file(practice.drive / "CheminOrvane.mdb", places.pristine / "CheminOrvane.mdb");

    Outcome outcome;
    outcome.records = c.make(places, options.scale);
    fs::path log = folder / "log.txt";
    std::vector<std::string> arguments = c.options;
    if (c.control == "RecupPatientMédaroque") {
        arguments = {"--nb-patients",
            std::to_string(std::min<long long>(count(20000, options.scale) + 1, kSheetRows))};
    }
    arguments.push_back(c.control);
    // What tools/profile-command.sh needs to run the command and the engine again.
    writeText(folder / "main.txt", "MAIN\t" + c.mainFile + "\n");
    std::string lines;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        lines += arguments[i] + "\n";
    writeText(folder / "options.txt", lines);

    auto sameAsEngine = [&](const char *who) {
        for (const Compared &compared : c.compared)
            if (!bench::sameTable(practice.drive / compared.file, places.engine / compared.file,
                    compared.table, compared.ignored)) {
                std::cerr << c.caption << ": " << who << " and the engine alone differ in "
                          << compared.file << '\n';
                return false;
            }
        return true;
    };
    fs::path engineDatabase = places.engine / c.mainFile;
    for (int r = 0; r < options.repeat && outcome.ok; ++r) {
        copyTree(places.pristine, places.engine);
        bench::Run engine = bench::runShellScript(engineDatabase, places.script, log);
        // The two runs of the command alternate which goes first, so that neither always finds
        // the files in the cache.
        bench::Run job, plainJob;
        for (int side = 0; side < 2 && outcome.ok; ++side) {
            bool withBackup = (side + r) % 2 == 0;
            copyTree(places.pristine, practice.drive);
            bench::Run run = withBackup
                ? bench::runBatch(practice.prefix, arguments, log)
                : bench::runJobWithoutBackup(practice.prefix, arguments, log);
            (withBackup ? job : plainJob) = run;
            if (run.status != 0 || engine.status != 0) {
                std::cerr << c.caption << ": a run failed (command " << run.status << ", sqlite3 "
                          << engine.status << "), see " << log << '\n';
                outcome.ok = false;
            } else {
                outcome.ok = sameAsEngine(withBackup ? "purgeval-batch" : "purgeval-bench-job");
            }
        }
        if (!outcome.ok)
            break;
        std::printf("  run %d: purgeval-batch %.3f s (cpu %.3f, %.1f MiB), without backup %.3f s "
                    "(cpu %.3f), sqlite3 %.3f s (cpu %.3f)\n",
            r + 1, job.seconds, job.cpuSeconds, job.peakMiB, plainJob.seconds, plainJob.cpuSeconds,
            engine.seconds, engine.cpuSeconds);
        std::fflush(stdout);
        outcome.job.add(job);
        outcome.plainJob.add(plainJob);
        outcome.engine.add(engine);
    }
    if (!outcome.ok && !options.keep) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line))
            std::cerr << "  | " << line << '\n';
    }
    if (!options.keep)
        fs::remove_all(folder);
    return outcome;
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--scale" || arg == "--repeat") {
            if (i + 1 >= argc)
                throw std::runtime_error("option " + arg + " needs a number");
            if (arg == "--scale")
                options.scale = std::max(0.001, std::atof(argv[++i]));
            else
                options.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg.starts_with("--")) {
            throw std::runtime_error("usage: bench_commands [--scale N] [--repeat N] [--keep] "
                                     "[COMMAND...]");
        } else {
            options.commands.push_back(arg);
        }
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    int status = 0;
    try {
        Options options = parse(argc, argv);
        bench::TempFolder root("purgeval-bench-commands");
        if (options.keep)
            root.keep();
        std::vector<Case> all = cases();
        for (const std::string &wanted : options.commands)
            if (std::none_of(
                    all.begin(), all.end(), [&](const Case &c) { return c.control == wanted; }))
                throw std::runtime_error("unknown command " + wanted);
        for (const Case &c : all) {
            if (!options.commands.empty()
                && std::find(options.commands.begin(), options.commands.end(), c.control)
                    == options.commands.end())
                continue;
            std::printf("%s (%s), scale %g, best of %d\n", c.caption.c_str(), c.control.c_str(),
                options.scale, options.repeat);
            std::fflush(stdout);
            Outcome o = runCase(c, options, root.path());
            if (!o.ok) {
                status = 1;
                continue;
            }
            const bench::Run &a = o.job.run, &b = o.plainJob.run, &e = o.engine.run;
            double ratio = a.seconds / e.seconds, plainRatio = b.seconds / e.seconds;
            std::printf("  %lld %s; purgeval-batch %.3f s (cpu %.3f), %.0f %s/s, peak %.1f MiB\n"
                        "  without backup %.3f s (cpu %.3f); engine alone %.3f s (cpu %.3f)\n"
                        "  ratio %.2f, without backup %.2f (cpu %.2f and %.2f); target %.1f%s\n",
                o.records, c.records.c_str(), a.seconds, a.cpuSeconds,
                double(o.records) / a.seconds, c.records.c_str(), a.peakMiB, b.seconds,
                b.cpuSeconds, e.seconds, e.cpuSeconds, ratio, plainRatio,
                a.cpuSeconds / e.cpuSeconds, b.cpuSeconds / e.cpuSeconds, kTargetRatio,
                ratio > kTargetRatio || a.peakMiB >= kTargetMiB ? "  OVER TARGET" : "");
            std::printf(
                "RESULT\t%s\t%g\t%lld\t%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.2f\t%.2f\t%.0f"
                "\t%.1f\n",
                c.caption.c_str(), options.scale, o.records, c.records.c_str(), a.seconds,
                a.cpuSeconds, b.seconds, b.cpuSeconds, e.seconds, e.cpuSeconds, ratio, plainRatio,
                double(o.records) / a.seconds, a.peakMiB);
            std::fflush(stdout);
            if (status == 0 && (ratio > kTargetRatio || a.peakMiB >= kTargetMiB))
                status = 2;
        }
    } catch (const std::exception &error) {
        std::cerr << "bench_commands: " << error.what() << '\n';
        return 1;
    }
    return status;
}
