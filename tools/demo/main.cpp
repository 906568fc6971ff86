// purgeval-demo PREFIX: a demonstration practice in a Wine-like prefix of its own, on which every
// button of the window has something to do.
//
// Makes PREFIX/dosdevices/c:/CheminOrvane.mdb pointing the data folder at C:\OrvaneMERLO\Fichiers,
// and there the eleven practice files with their tables:
// - a few hundred records of which about a third of the fields are Null (the null cleanup),
//   amounts written with a point as well as a comma (the decimal separator repair), digits
//   fields holding a text that is not a number now and then, practitioner numbers 0 (the
//   practitioner reassignment), acts of 2024 and of 2025, HN acts not validated yet (the two
//   validations), care codes used by the acts (the care-code generation);
// - payments whose amounts are Null, empty or words (the payment amounts repair);
// - twelve agreement requests, the comments of an earlier rebuild and alarms in the old wording
//   (the agreement-request repair);
// - an empty second patient file, Patient1.mdb (the patient transfer).
// Beside them, the sources of the imports at their fixed paths: the DOS care-code file
// C:\soc\ORVFS, the three workbooks of a Kelvo export under C:\TAVO\ and the Médaroque patient
// workbook C:\OrvaneMERLO\Patients.xls, whose patients are on rows 2 to 25 (type 25 in
// "Nb Patients"). The workbooks are written now by tools/xls/make_xls.py with python3-xlwt.
//
// With --endommage FICHIER (a practice file's name, "Actes.mdb"), one file is damaged on purpose,
// for the check of the practice files to find: a backup set of the file is taken first, as a
// command takes it before writing, then a page of records of the file is overwritten behind
// SQLite's back. The check names the file and offers that set, whose copy is sound.
//
// An existing prefix is never touched: the tool refuses when PREFIX/dosdevices already exists.

#include "backup/BackupSet.h"
#include "catalogue/Catalogue.h"
#include "engine/Database.h"
#include "support/Workbooks.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using namespace purgeval;
using test::XlsBook;
using test::XlsSheet;

namespace {

// The last row of the Médaroque workbook: what the user types in "Nb Patients".
constexpr int kMedaroqueLastRow = 25;

const char *const kSurnames[] = {"Dupont", "Martin", "Lefèvre", "Bernard", "Petit", "Durand",
    "Moreau", "Laurent", "Simon", "Michel", "Garçon", "Roux", "Fournier", "Girard", "Bonnet"};
const char *const kFirstNames[] = {"Léa", "Hugo", "Chloé", "Louis", "Emma", "Jules", "Inès",
    "Gabriel", "Zoé", "Arthur", "Jeanne", "Noël"};
const char *const kTowns[] = {"Lyon", "Paris", "Nantes", "Saint-Étienne", "Grenoble"};

template <std::size_t N> std::string pick(const char *const (&list)[N], int i)
{
    return list[std::size_t(i) % N];
}

std::string twoDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// A comment over the 255 characters Commentaires keeps.
std::string longComment()
{
    std::string text = "Plan de traitement :";
    for (int session = 1; session <= 12; ++session)
        text += " séance " + std::to_string(session) + ", détartrage et contrôle ;";
    return text;
}

class Demo
{
public:
    explicit Demo(fs::path prefix) : m_prefix(std::move(prefix)) { }

    fs::path host(const std::string &windowsPath) const
    {
        fs::path path = workstation::mapWindowsPath(windowsPath, m_prefix);
        fs::create_directories(path.parent_path());
        return path;
    }

    fs::path dataFile(std::string_view name) const { return host(dataPath(name)); }

    static std::string dataPath(std::string_view name)
    {
        return "C:\\OrvaneMERLO\\Fichiers\\" + std::string(name);
    }

    // A backup set holding the file as it is, then a leaf page of its records made unreadable:
    // its page type byte cleared, which SQLite's check reports and no read of the page gets
    // past.
    void damage(std::string_view name)
    {
        {
            engine::Database database(dataPath(name), dataFile(name));
            database.holdWriteLock(); // the copy is taken under the write lock, as a run takes it
            backup::BackupSet set(std::chrono::system_clock::now(), "Démonstration", m_prefix);
            set.add(database);
            database.rollback();
        }
        fs::path file = dataFile(name);
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[100] = {};
        if (!bytes.read(reinterpret_cast<char *>(header), sizeof header))
            throw std::runtime_error(file.string() + " : trop court");
        std::size_t pageSize = header[16] << 8 | header[17];
        if (pageSize == 1)
            pageSize = 65536;
        std::size_t pages = fs::file_size(file) / pageSize;
        const char kTableLeaf = 0x0D;
        for (std::size_t page = pages; page >= 2; --page) {
            char type = 0;
            bytes.seekg(std::streamoff((page - 1) * pageSize));
            if (bytes.get(type) && type == kTableLeaf) {
                bytes.seekp(std::streamoff((page - 1) * pageSize));
                bytes.put(0);
                if (!bytes.flush())
                    throw std::runtime_error(file.string() + " : écriture impossible");
                return;
            }
        }
        throw std::runtime_error(file.string() + " : aucune page d'enregistrements à endommager");
    }

    void makeDatabase(const catalogue::File &file)
    {
        Connection db(dataFile(file.name));
        db.exec("BEGIN");
        for (const catalogue::Table &table : file.tables) {
            db.exec(catalogue::createTableSql(table));
            // The second patient file starts empty: the transfer fills it.
            int count = file.name == catalogue::kPatient1 ? 0
                : table.name == catalogue::kCabinet       ? 1
                : table.name == catalogue::kPraticien     ? 3
                : table.name == catalogue::kComptes       ? 4
                : table.name == catalogue::kFeuille       ? 0
                : table.name == catalogue::kAlarme        ? 0
                                                          : 200;
            insertRows(db, table, count);
        }
        db.exec("COMMIT");
    }

    // What the repairs of agreement requests and payment amounts find to do.
    void addDesignedRecords()
    {
        Connection depOrtho(dataFile(catalogue::kDepOrtho));
        // Two requests for each of six patients, the later number first: the rebuild writes
        // them patient by patient, request by request.
        for (int i = 0; i < 12; ++i) {
            int patient = i / 2 + 1;
            int numDemande = 2 * patient - i % 2;
            depOrtho.exec(
                "INSERT INTO Feuille (DateDoc, NumDemande, NumPatient, NumPrat) VALUES ('2024"
                + twoDigits(i % 12 + 1) + "10', '" + std::to_string(numDemande) + "', '"
                + std::to_string(patient) + "', '" + std::to_string(i % 3 + 1) + "')");
        }
        Connection alarmes(dataFile(catalogue::kAlarmes));
        alarmes.exec("INSERT INTO Alarme (Description) VALUES "
                     "('Avez-vous créé la demande d''''entente'), "
                     "('Avez-vous créé la demande d''''entente ? (Dupont)'), "
                     "('Avez-vous créé la demande d''''entente ? (Martin)'), "
                     "('Avez-vous créé la demande d''entente ? (Petit)'), "
                     "('Rappeler le laboratoire'), (NULL)");
        Connection reglements(dataFile(catalogue::kReglements));
        reglements.exec("INSERT INTO \"Règlements\" (DateReglement, \"Libellé\", MontantFrancs, "
                        "MontantEuros, NumPatient, NumPraticien) VALUES "
                        "('20240312', 'CB', 'douze', '12,50', '3', '1'), "
                        "('20240313', 'CH', '', 'N/A', '4', '2'), "
                        "('20240314', 'ESPECES', ' 100,00 ', NULL, '5', '1'), "
                        "('20240315', 'VIRT', '1 234,50', 'à voir', '6', '3')");
    }

    void makePathDatabase()
    {
        Connection db(host(std::string(catalogue::kPathDatabase)));
        db.exec(catalogue::createTableSql(catalogue::pathDatabase().tables.front()));
        db.exec("INSERT INTO Chemin VALUES ('C:\\OrvaneMERLO', 'C:\\OrvaneMERLO')");
    }

    // The DOS care-code file, Windows-1252, lines ending with CR LF: code (3 characters),
    // label (10), key letters (3), quantity (3), a blank, fee with a decimal point (7).
    void makeDosFile()
    {
        std::ofstream out(host("C:\\soc\\ORVFS"), std::ios::binary);
        const char *codes[][5] = {
            {"C", "CONSULTAT", "C", "1", "0023.00"},
            {"SC", "DETARTRAGE", "SC", "12", "0028.92"},
            {"SPR", "COURONNE", "SPR", "50", "0107.50"},
            {"D", "D\xE9VITALIS.", "D", "1", "0024.00"}, // "é" in Windows-1252
            {"Z", "ZIRCONE", "HN", "0", " 450.0"},
            {"CS", "CONSULT.S", "CS", "1", "0023.00"},
        };
        for (const auto &[code, label, key, quantity, fee] : codes) {
            char line[64];
            std::snprintf(
                line, sizeof line, "%-3s%-10s%-3s%3s %7s\r\n", code, label, key, quantity, fee);
            out << line;
        }
    }

    void makeWorkbooks()
    {
        test::writeWorkbooks({{host("C:\\TAVO\\CIVILTAVO.XLS"), kelvoPatients()},
            {host("C:\\TAVO\\ACTESTAVO.XLS"), kelvoActs()},
            {host("C:\\TAVO\\REGLTAVO.XLS"), kelvoPayments()},
            {host("C:\\OrvaneMERLO\\Patients.xls"), medaroquePatients()}});
    }

private:
    // A SQLite connection that closes itself.
    class Connection
    {
    public:
        explicit Connection(const fs::path &path)
        {
            if (sqlite3_open(workstation::utf8FromPath(path).c_str(), &m_db) != SQLITE_OK)
                throw std::runtime_error("cannot create " + path.string());
        }
        ~Connection() { sqlite3_close(m_db); }
        Connection(const Connection &) = delete;
        Connection &operator=(const Connection &) = delete;

        void exec(const std::string &sql)
        {
            char *message = nullptr;
            if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
                std::string text = message ? message : "";
                sqlite3_free(message);
                throw std::runtime_error(text + " in " + sql);
            }
        }
        sqlite3 *handle() { return m_db; }

    private:
        sqlite3 *m_db = nullptr;
    };

    // Kelvo patients: 30 rows, Cptid 1001 to 1030 in column D, which the payments look up.
    static XlsBook kelvoPatients()
    {
        XlsBook book;
        XlsSheet &sheet = book.sheet("Patients");
        const char *heads[][2] = {{"B", "Nom"}, {"C", "Prénom"}, {"D", "N°"}, {"E", "Né(e) le"},
            {"F", "Titre"}, {"G", "Adresse"}, {"I", "CP"}, {"J", "Ville"}, {"K", "Tél. travail"},
            {"L", "Tél. parents"}, {"N", "Téléphone"}, {"P", "Profession"}, {"R", "N° SS"},
            {"T", "Caisse"}, {"U", "Mutuelle"}};
        for (const auto &[column, head] : heads)
            sheet.text(std::string(column) + "1", head);
        for (int i = 0; i < 30; ++i) {
            std::string r = std::to_string(i + 2);
            sheet.text("B" + r, i == 2 ? "  Lefèvre " : pick(kSurnames, i));
            sheet.text("C" + r, pick(kFirstNames, i));
            sheet.number("D" + r, 1001 + i);
            if (i == 4)
                sheet.text("E" + r, "inconnue"); // not a date: DateNais stays unwritten
            else
                sheet.date("E" + r,
                    std::to_string(1950 + i) + "-" + twoDigits(i % 12 + 1) + "-"
                        + twoDigits(i % 28 + 1));
            sheet.text("F" + r, i % 2 ? "Mme" : "M.");
            sheet.text("G" + r,
                i == 6 ? "Résidence des Tilleuls, bâtiment C, escalier 2, appartement 14, chez "
                         "Madame et Monsieur Dupont-Moreau, lieu-dit Les Granges, route "
                         "départementale 12, 69440 Mornant" // over 150 characters: two lines
                       : std::to_string(i + 1) + " rue des Écoles");
            sheet.text("I" + r, i == 1 ? "75 012" : "690" + twoDigits(i % 9 + 1));
            sheet.text("J" + r, pick(kTowns, i));
            sheet.text("K" + r, "04 78 00 00 " + twoDigits(i));
            sheet.text("N" + r, i == 3 ? "06 12 34 56 78 (soir)" : "06 12 34 56 " + twoDigits(i));
            sheet.text("P" + r, i % 3 ? "Enseignant" : "Retraité");
            sheet.text("R" + r,
                std::string(i % 2 ? "2" : "1") + " 5" + std::to_string(i % 10) + " 03 69 123 456 "
                    + twoDigits(i));
            sheet.text("T" + r, "691");
            sheet.text("U" + r, i % 4 ? "MGEN" : "");
        }
        return book;
    }

    // Kelvo acts: act rows in francs (to 2001) and in euros (column AN "E"), comment rows (no
    // care code in column E), one amount that is not a number.
    static XlsBook kelvoActs()
    {
        XlsBook book;
        XlsSheet &sheet = book.sheet("Actes");
        const char *heads[][2] = {{"C", "Patient"}, {"D", "Date"}, {"E", "Soin"}, {"F", "Dents"},
            {"H", "Cotation"}, {"K", "Montant"}, {"N", "Validé"}, {"P", "Commentaire"},
            {"AN", "Devise"}};
        for (const auto &[column, head] : heads)
            sheet.text(std::string(column) + "1", head);
        struct Act
        {
            const char *soin, *dents, *cotation;
            double amount; // francs to 2001, euros after
        };
        const Act acts[] = {{"C", "", "1C", 115}, {"SC", "11 21", "SC12", 173.4},
            {"D", "36", "D10", 150}, {"SPR", "46", "SPR50", 750}, {"HN", "", "HN", 450},
            {"Z", "16", "Z", 80}};
        for (int i = 0; i < 30; ++i) {
            std::string r = std::to_string(i + 2);
            bool euros = i >= 15;
            sheet.number("C" + r, 1001 + i % 10);
            sheet.date("D" + r,
                std::to_string(euros ? 2002 + i % 3 : 1999 + i % 3) + "-" + twoDigits(i % 12 + 1)
                    + "-" + twoDigits(i % 27 + 1));
            if (i % 5 == 4) { // a comment row
                sheet.text(
                    "P" + r, i == 9 ? longComment() : "Patient anxieux, prévoir une séance longue");
                continue;
            }
            const Act &act = acts[std::size_t(i) % std::size(acts)];
            sheet.text("E" + r, act.soin);
            sheet.text("F" + r, act.dents);
            sheet.text("H" + r, act.cotation);
            if (i == 7)
                sheet.text("K" + r, "à voir"); // "Ce n'est pas un chiffre"; the row is kept
            else
                sheet.number("K" + r, euros ? act.amount / 6.55957 : act.amount, "0.00");
            if (i % 3 == 0)
                sheet.text("N" + r, "V");
            if (euros)
                sheet.text("AN" + r, "E");
        }
        return book;
    }

    // Kelvo payments: patient numbers of the Kelvo patients, 0 (patient 1) and one unknown
    // ("Inconnue"), every payment mode, francs and euros; two rows without a mark in column E
    // are skipped.
    static XlsBook kelvoPayments()
    {
        XlsBook book;
        XlsSheet &sheet = book.sheet("Reglements");
        const char *heads[][2] = {{"C", "Date"}, {"D", "Montant"}, {"E", "Marque"},
            {"J", "Patient"}, {"P", "Mode"}, {"T", "Devise"}};
        for (const auto &[column, head] : heads)
            sheet.text(std::string(column) + "1", head);
        const char *modes[] = {"CB", "CH", "ESPECES", "Virement", "VIRT", "CCP", "", "Chèque"};
        for (int i = 0; i < 25; ++i) {
            std::string r = std::to_string(i + 2);
            bool euros = i >= 12;
            sheet.date("C" + r,
                std::to_string(euros ? 2003 : 2000) + "-" + twoDigits(i % 12 + 1) + "-"
                    + twoDigits(i % 28 + 1));
            sheet.number("D" + r, euros ? 20 + 2.5 * i : 150 + 10 * i);
            if (i != 5 && i != 17)
                sheet.text("E" + r, "R");
            sheet.number("J" + r, i == 8 ? 0 : i == 9 ? 9999 : 1001 + i % 30);
            sheet.text("P" + r, modes[std::size_t(i) % std::size(modes)]);
            if (euros)
                sheet.text("T" + r, "E");
        }
        return book;
    }

    // Médaroque patients on rows 2 to kMedaroqueLastRow.
    static XlsBook medaroquePatients()
    {
        XlsBook book;
        XlsSheet &sheet = book.sheet("Patients");
        const char *heads[][2] = {{"C", "NumSS"}, {"I", "Nom"}, {"K", "Prénom"}, {"L", "Adresse"},
            {"M", "Naissance"}, {"N", "Téléphone"}, {"Z", "Adresse 2"}};
        for (const auto &[column, head] : heads)
            sheet.text(std::string(column) + "1", head);
        for (int i = 0; i + 2 <= kMedaroqueLastRow; ++i) {
            std::string r = std::to_string(i + 2);
            sheet.text("C" + r,
                std::to_string(1 + i % 2) + "6" + twoDigits(i) + "0169123" + twoDigits(i + 10)
                    + "45");
            sheet.text("I" + r, pick(kSurnames, i + 5));
            sheet.text("K" + r, pick(kFirstNames, i + 3));
            sheet.text("L" + r, std::to_string(i + 3) + " avenue Jean Jaurès");
            if (i == 6)
                sheet.text("M" + r, "?"); // not a date: DateNais stays unwritten
            else
                sheet.date("M" + r,
                    std::to_string(1960 + i) + "-" + twoDigits(i % 12 + 1) + "-"
                        + twoDigits(i % 28 + 1));
            sheet.text("N" + r, "04 72 00 00 " + twoDigits(i));
            sheet.text("Z" + r, i % 3 ? "" : "chez ses parents");
        }
        return book;
    }

    std::string sampleValue(const catalogue::Field &field, int row)
    {
        static const char *const words[] = {"DUPONT", "Martin", "Léa", "rue des Écoles",
            "Demande d'Entente (3) : ", "HN", "C", "SC", "Avez-vous créé la demande d''entente ?"};
        std::uniform_int_distribution<int> pick(0, 99);
        int p = pick(m_random);
        switch (field.kind) {
        case catalogue::Kind::Text:
            return words[(row + p) % std::size(words)];
        case catalogue::Kind::Digits:
            return p < 5 ? "a" + std::to_string(p) : std::to_string(p % 4);
        case catalogue::Kind::Amount:
            return std::to_string(p) + (p % 2 ? ".50" : ",25");
        case catalogue::Kind::Date: // 2024 and 2025: "Validation des Actes" up to 20250101
            return std::string(p % 2 ? "2024" : "2025") + twoDigits(p % 12 + 1) + "15";
        case catalogue::Kind::Time:
            return "1015" + std::to_string(10 + p % 50);
        case catalogue::Kind::YesNo:
            return p % 2 ? "-1" : "0";
        }
        return {};
    }

    void insertRows(Connection &db, const catalogue::Table &table, int count)
    {
        if (count == 0)
            return;
        std::string names, marks;
        for (const catalogue::Field &field : table.fields) {
            names += (names.empty() ? "\"" : ", \"") + field.name + "\"";
            marks += marks.empty() ? "?" : ", ?";
        }
        std::string sql =
            "INSERT INTO \"" + table.name + "\" (" + names + ") VALUES (" + marks + ")";
        sqlite3_stmt *insert = nullptr;
        if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &insert, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db.handle())) + " in " + sql);
        std::uniform_int_distribution<int> third(0, 2);
        for (int row = 0; row < count; ++row) {
            for (std::size_t i = 0; i < table.fields.size(); ++i) {
                const catalogue::Field &field = table.fields[i];
                bool key = field.name == "Cptid";
                if (!key && third(m_random) == 0) {
                    sqlite3_bind_null(insert, int(i + 1));
                } else if (key) {
                    sqlite3_bind_int(insert, int(i + 1), row + 1);
                } else {
                    std::string value = sampleValue(field, row);
                    if (field.kind == catalogue::Kind::YesNo)
                        sqlite3_bind_int(insert, int(i + 1), std::stoi(value));
                    else
                        sqlite3_bind_text(insert, int(i + 1), value.c_str(), -1, SQLITE_TRANSIENT);
                }
            }
            int stepped = sqlite3_step(insert);
            sqlite3_reset(insert);
            if (stepped != SQLITE_DONE) {
                std::string text = sqlite3_errmsg(db.handle());
                sqlite3_finalize(insert);
                throw std::runtime_error(text + " in " + sql);
            }
        }
        sqlite3_finalize(insert);
    }

    fs::path m_prefix;
    std::mt19937 m_random {20240101};
};

} // namespace

int main(int argc, char **argv)
{
    const std::string usage = "Usage : purgeval-demo [--endommage FICHIER] PREFIXE\n"
                              "Fabrique un cabinet de démonstration dans le dossier PREFIXE, "
                              "rangé comme un préfixe Wine (man purgeval-demo) ; --endommage y "
                              "abîme le fichier nommé après en avoir pris une sauvegarde.\n";
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << usage;
        return 0;
    }
    std::string damaged;
    if (argc == 4 && std::string_view(argv[1]) == "--endommage")
        damaged = argv[2];
    // An option is never taken for a folder to fill ("--help" was one).
    if ((argc != 2 && damaged.empty()) || argv[argc - 1][0] == '-') {
        std::cerr << usage;
        return 2;
    }
    bool known = damaged.empty();
    for (const catalogue::File &file : catalogue::practiceFiles())
        known = known || file.name == damaged;
    if (!known) {
        std::cerr << "purgeval-demo : " << damaged
                  << " n'est pas un fichier du cabinet (par exemple Actes.mdb).\n";
        return 2;
    }
    fs::path prefix = fs::absolute(argv[argc - 1]);
    if (fs::exists(prefix / "dosdevices")) {
        std::cerr << "purgeval-demo : " << prefix.string()
                  << " existe déjà ; il est laissé tel quel.\n";
        return 1;
    }
    try {
        Demo demo(prefix);
        demo.makePathDatabase();
        for (const catalogue::File &file : catalogue::practiceFiles())
            demo.makeDatabase(file);
        demo.addDesignedRecords();
        demo.makeDosFile();
        demo.makeWorkbooks();
        if (!damaged.empty())
            demo.damage(damaged);
    } catch (const std::exception &error) {
        std::cerr << "purgeval-demo : " << error.what() << '\n';
        return 1;
    }
    std::cout << "Cabinet de démonstration créé dans " << prefix.string() << "\n"
              << "Dans la fenêtre, tapez " << kMedaroqueLastRow
              << " dans « Nb Patients » avant « Récup Patients Médaroque », et 20250101 dans "
                 "« Date Inversée de Fin de Validation » avant « Validation des Actes ».\n"
              << "Pour voir ce que changerait un bouton avant qu'il écrive : « Options » > "
                 "« Aperçu avant d'écrire ».\n";
    if (!damaged.empty())
        std::cout << damaged << " est endommagé : « Outils » > « Vérifier les fichiers... » (ou "
                  << "purgeval-batch --verifier) le trouve et donne la sauvegarde qui le répare.\n";
    return 0;
}
