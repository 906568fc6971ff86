// purgeval-demo PREFIX: a demonstration practice in a Wine-like prefix of its own.
//
// Makes PREFIX/dosdevices/c:/CheminOrvane.mdb pointing the data folder at C:\OrvaneMERLO\Fichiers,
// the eleven practice files there with their tables, a few hundred records of which about a
// third of the fields are Null (amounts written with a point as well as a comma, digits fields
// holding texts that are not numbers now and then), and the DOS care-code file C:\soc\ORVFS.
// An existing prefix is never touched: the tool refuses when PREFIX/dosdevices already exists.

#include "catalogue/Catalogue.h"
#include "workstation/WindowsPath.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace purgeval;

namespace {

// All values come from the single generator m_random, seeded with a constant, so on one standard
// library each run produces the same data. The draws depend on the order of files, tables, rows
// and fields: one more draw anywhere changes every value after it.
class Demo
{
public:
    explicit Demo(fs::path prefix) : m_prefix(std::move(prefix)) { }

    // Creates the parent folders as well, because SQLite and std::ofstream create a file but not
    // the folders leading to it.
    fs::path host(const std::string &windowsPath) const
    {
        fs::path path = data::mapWindowsPath(windowsPath, m_prefix);
        fs::create_directories(path.parent_path());
        return path;
    }

    void makeDatabase(const fs::path &path, const catalogue::File &file, int records)
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot create " + path.string());
        // One transaction for the whole file; without it SQLite would commit each inserted row
        // separately, which is far slower.
        exec(db, "BEGIN");
        for (const catalogue::Table &table : file.tables) {
            exec(db, catalogue::createTableSql(table));
            // The tables named here get a fixed small number of rows whatever the caller asks for;
            // the others get records rows.
            int count = table.name == catalogue::kCabinet ? 1
                : table.name == catalogue::kPraticien     ? 3
                : table.name == catalogue::kComptes       ? 4
                : table.name == catalogue::kFeuille       ? 12
                : table.name == catalogue::kAlarme        ? 6
                                                          : records;
            insertRows(db, table, count);
        }
        exec(db, "COMMIT");
        sqlite3_close(db);
    }

    void makePathDatabase()
    {
        sqlite3 *db = nullptr;
        sqlite3_open(host(std::string(catalogue::kPathDatabase)).string().c_str(), &db);
        exec(db, catalogue::createTableSql(catalogue::pathDatabase().tables.front()));
        // The statement names no columns, so the first table of pathDatabase must be Chemin with
        // exactly two columns; otherwise SQLite rejects it and exec throws.
        exec(db, "INSERT INTO Chemin VALUES ('C:\\OrvaneMERLO', 'C:\\OrvaneMERLO')");
        sqlite3_close(db);
    }

    // The DOS care-code file, Windows-1252, lines ending with CR LF.
    void makeDosFile()
    {
        // Binary mode keeps the explicit CR LF as written; text mode on Windows would turn its LF
        // into a second CR LF.
        std::ofstream out(host("C:\\soc\\ORVFS"), std::ios::binary);
        // The fields are aligned by position and padded with spaces, so a longer or shorter name
        // must be compensated in its padding. The escape \xE9 ends where it does because V is not
        // a hexadecimal digit; a letter from A to F there would be read as part of it.
        const char *lines[] = {
            "C  CONSULTAT C    1 0023.00",
            "SC DETARTRAGSC   12 0028.92",
            "SPRCOURONNE SPR  50 0107.50",
            "D  D\xE9VITALIS.D    1 0024.00", // "é" in Windows-1252
            "Z  ZIRCONE  HN    0 0450.0",
            "CS CONSULT.SCS    1 0023.00",
        };
        for (const char *line : lines)
            out << line << "\r\n";
    }

private:
    static void exec(sqlite3 *db, const std::string &sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The message is copied and then freed before the throw, since SQLite allocated it and
            // leaves its release to the caller.
            std::string text = message ? message : "";
            sqlite3_free(message);
            throw std::runtime_error(text + " in " + sql);
        }
    }

    // One draw p from 0 to 99 decides the value, whatever the kind. For Digits, p = 3 gives "a3"
    // and p = 7 gives "3"; for Amount, 7 gives "7.50" and 8 gives "8,25".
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
        case catalogue::Kind::Date:
            // The month is p % 12 + 1, padded to two digits: p = 20 gives 20240915 and p = 9 gives
            // 20241015. The day is the 15th, valid in every month.
            return "2024" + std::string(p % 12 < 9 ? "0" : "") + std::to_string(p % 12 + 1) + "15";
        case catalogue::Kind::Time:
            // Adding 10 keeps the last part at two digits, from 10 to 59: p = 73 gives 101533.
            return "1015" + std::to_string(10 + p % 50);
        case catalogue::Kind::YesNo:
            return p % 2 ? "-1" : "0";
        }
        return {};
    }

    void insertRows(sqlite3 *db, const catalogue::Table &table, int count)
    {
        std::string names, marks;
        for (const catalogue::Field &field : table.fields) {
            names += (names.empty() ? "\"" : ", \"") + field.name + "\"";
            marks += marks.empty() ? "?" : ", ?";
        }
        std::string sql =
            "INSERT INTO \"" + table.name + "\" (" + names + ") VALUES (" + marks + ")";
        sqlite3_stmt *insert = nullptr;
        // Prepared once and run for each row with new values; the question marks follow the order
        // of table.fields, which the bindings below rely on.
        sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
        std::uniform_int_distribution<int> third(0, 2);
        for (int row = 0; row < count; ++row) {
            for (std::size_t i = 0; i < table.fields.size(); ++i) {
                const catalogue::Field &field = table.fields[i];
                // These two fields are never Null and count from 1 in each table, so the same
                // numbers recur from one table to another.
                bool key = field.name == "Cptid" || field.name == "NumDemande";
                // One chance in three of Null. A key field stops the test before the draw and so
                // uses no random number. Parameters are numbered from 1, hence i + 1.
                if (!key && third(m_random) == 0) {
                    sqlite3_bind_null(insert, int(i + 1));
                } else if (key) {
                    sqlite3_bind_int(insert, int(i + 1), row + 1);
                } else {
                    // value is gone before sqlite3_step runs, so SQLITE_TRANSIENT makes SQLite
                    // take its own copy. YesNo is stored as the integer -1 or 0, every other kind
                    // as text, digits and amounts included.
                    std::string value = sampleValue(field, row);
                    if (field.kind == catalogue::Kind::YesNo)
                        sqlite3_bind_int(insert, int(i + 1), std::stoi(value));
                    else
                        sqlite3_bind_text(insert, int(i + 1), value.c_str(), -1, SQLITE_TRANSIENT);
                }
            }
            sqlite3_step(insert);
            // A statement that has run must be reset before it can be bound again. The reset keeps
            // the old bindings, but the next row replaces them all.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }

    fs::path m_prefix;
    std::mt19937 m_random {20240101};
};

} // namespace

// Returns 2 for a wrong command line, 1 for a refusal or a failure, and 0 once everything is made.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "Usage : purgeval-demo PREFIXE\n";
        return 2;
    }
    fs::path prefix = fs::absolute(argv[1]);
    // This must come before any call on Demo, since the first path that host maps already creates
    // dosdevices.
    if (fs::exists(prefix / "dosdevices")) {
        std::cerr << "purgeval-demo : " << prefix.string()
                  << " existe déjà ; il est laissé tel quel.\n";
        return 1;
    }
    try {
        Demo demo(prefix);
        demo.makePathDatabase();
        for (const catalogue::File &file : catalogue::practiceFiles())
            demo.makeDatabase(demo.host("C:\\OrvaneMERLO\\Fichiers\\" + file.name), file, 200);
        demo.makeDosFile();
    } catch (const std::exception &error) {
        std::cerr << "purgeval-demo : " << error.what() << '\n';
        return 1;
    }
    std::cout << "Cabinet de démonstration créé dans " << prefix.string() << '\n';
    return 0;
}
