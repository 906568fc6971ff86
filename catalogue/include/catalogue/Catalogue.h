#pragma once

// Every practice file, table and field the program names, with what each field holds and what
// its column must accept. Jobs take their file and table names from here, and the demo data
// and the tests create their tables from it, so that all of them share one spelling.
//
// The program itself never creates, alters or drops a table: the practice software owns them.

#include <string>
#include <string_view>
#include <vector>

namespace purgeval::catalogue {

// What the program keeps in a field.
enum class Kind {
    Text, // characters; "" or " " as filler
    Digits, // a whole number as digit text or as a number
    Amount, // a decimal amount as text with a decimal comma
    Date, // a date as text (yyyymmdd where the jobs reverse it)
    Time, // hhmmss as text
    YesNo // a Boolean
};

// What the field's column must accept.
enum class Column {
    Text, // a text column accepting the empty text
    TextOrNumber, // digit texts and numbers only: either a text or a number column
    YesNo
};

struct Field
{
    std::string name;
    Kind kind;
    Column column;
};

struct Table
{
    std::string name;
    std::vector<Field> fields; // in the order in which the program writes them
};

struct File
{
    std::string name; // "Patient.mdb": opened at data folder & "\" & name
    std::vector<Table> tables;
};

// File names.
inline constexpr std::string_view kPatient = "Patient.mdb";
inline constexpr std::string_view kPatient1 = "Patient1.mdb";
inline constexpr std::string_view kActes = "Actes.mdb";
inline constexpr std::string_view kRecette = "Recette.mdb";
inline constexpr std::string_view kReglements = "Reglements.mdb";
inline constexpr std::string_view kCommentaires = "Commentaires.mdb";
inline constexpr std::string_view kFisoin = "Fisoin.mdb";
inline constexpr std::string_view kParam = "Param.mdb";
inline constexpr std::string_view kComptesBanques = "ComptesBanques.mdb";
inline constexpr std::string_view kDepOrtho = "depOrtho.mdb";
inline constexpr std::string_view kAlarmes = "Alarmes.mdb";

// The path database, outside the data folder, and the care-code database that the DOS import
// opens at a fixed path of its own.
inline constexpr std::string_view kPathDatabase = "C:\\CheminOrvane.mdb";
inline constexpr std::string_view kDosFisoinDatabase = "C:\\OrvaneMERLO\\Fichiers\\Fisoin.mdb";

// Table names.
inline constexpr std::string_view kTabPat = "TabPat";
inline constexpr std::string_view kTabActes = "Actes";
inline constexpr std::string_view kTabRecet = "TabRecet";
inline constexpr std::string_view kTabReglements = "Règlements";
inline constexpr std::string_view kTabCommentaires = "Commentaires";
inline constexpr std::string_view kFisoinParPrat = "FisoinParPrat";
inline constexpr std::string_view kCabinet = "Cabinet";
inline constexpr std::string_view kPraticien = "Praticien";
inline constexpr std::string_view kComptes = "Comptes";
inline constexpr std::string_view kFeuille = "Feuille";
inline constexpr std::string_view kAlarme = "Alarme";
inline constexpr std::string_view kChemin = "Chemin";

// The eleven practice files of the data folder, in the catalogue's order.
const std::vector<File> &practiceFiles();
// The path database's file ("CheminOrvane.mdb") with its table Chemin.
const File &pathDatabase();

// The file of that name (matched without regard to ASCII case, as on the workstation), and a
// table by name; both assert that the catalogue has it.
const File &file(std::string_view name);
const Table &table(std::string_view name);

// CREATE TABLE for the demo data and the tests: text columns accept the empty text; a
// "text or number" field is a TEXT column, or an INTEGER one when numberColumns is set.
std::string createTableSql(const Table &table, bool numberColumns = false);

} // namespace purgeval::catalogue
