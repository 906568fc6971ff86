/*
 * Describes the practice databases as constant data: which file holds which tables, and what each
 * field holds and its column accepts. Small helpers pair a kind with a column, one builder per
 * table lists its fields, and practiceFiles() gathers the tables into a list built once, on its
 * first call. file() and table() search that list and then turn to the path database, which is
 * kept apart. createTableSql() turns a table description into a statement without consulting the
 * list.
 */
#include "catalogue/Catalogue.h"

#include "engine/SqlText.h"
#include "workstation/Characters.h"

#include <cassert>
#include <cctype>
#include <initializer_list>

namespace purgeval::catalogue {

namespace {

Field text(const char *name)
{
    return {name, Kind::Text, Column::Text};
}
Field digits(const char *name)
{
    // The column may be of either sort, so createTableSql() makes it TEXT or INTEGER according to
    // its numberColumns argument.
    return {name, Kind::Digits, Column::TextOrNumber};
}
// Digits kept in a text column: the cleanup writes the empty text there.
Field digitText(const char *name)
{
    return {name, Kind::Digits, Column::Text};
}
Field amount(const char *name)
{
    // An amount carries a decimal comma, which makes it text, so its column stays TEXT even when
    // numberColumns is set.
    return {name, Kind::Amount, Column::Text};
}
Field date(const char *name)
{
    return {name, Kind::Date, Column::Text};
}
Field time(const char *name)
{
    return {name, Kind::Time, Column::Text};
}
Field yesNo(const char *name)
{
    return {name, Kind::YesNo, Column::YesNo};
}

// Starts a long list with every field as text; cabinet() and praticien() then correct the few
// exceptions through setField().
std::vector<Field> texts(std::initializer_list<const char *> names)
{
    std::vector<Field> fields;
    for (const char *name : names)
        fields.push_back(text(name));
    return fields;
}

// Replaces the entry with the same name where it stands, so the writing order of the fields is
// kept. The name must match exactly, case included, and must already be in the list: nothing is
// added.
void setField(std::vector<Field> &fields, const Field &field)
{
    for (Field &f : fields)
        if (f.name == field.name) {
            f = field;
            return;
        }
    assert(false && "field not in the list");
}

// clang-format off
Table tabPat()
{
    return {std::string(kTabPat), {
        digits("Cptid"), text("Nom"), text("Prenom"), text("LettreSS"), text("Titre"),
        text("medecin"), text("Adresse1"), text("Adresse2"), text("CodePostal"), text("Ville"),
        text("Telephone"), text("Profession"), text("Telephone1"), text("Poste"),
        date("DateNais"), text("NomJF"), text("CAM"), text("NlienFam"), text("PlienFam"),
        text("NumeroSS"), text("AssureSocN"), digits("PointHisto"), digits("PointDevis"),
        digits("PointAntec"), digits("PointDivers"), digits("PointPdb"), digits("PointPdt"),
        digits("PointFamille"), text("AssureSocP"), text("AdrPar"), digits("PointDevis1"),
        digits("PointDevis2"), digits("PointDevis3"), digits("PointDevis4"), digits("ResPat"),
        text("TelephoneP"), text("Fax"), text("mutuelle"), digits("TauxCam"),
        digits("TauxMut"), digits("PenChargeTp"), digits("Option"), text("Filler1"),
        text("Filler2"), date("DateDerLg"), amount("MontantHis"), text("cmu"), text("Email"),
        text("Portable")
    }};
}

Table actes()
{
    // Solde is digit text here but a plain digits field in reglements(): with numberColumns set,
    // this one stays TEXT while that one becomes INTEGER.
    return {std::string(kTabActes), {
        date("DateActe"), text("Libellé"), text("CodeSecu"), digits("Coefficient"),
        amount("MontantFrancs"), amount("MontantEuros"), digits("NumPatient"),
        digits("NumPraticien"), text("NumerosDent"), text("Codefamille"), text("CodeSoin"),
        yesNo("Validé"), text("CodeProthesite"), text("lateinte"), text("laface"),
        text("retienlettress"), time("Heure"), digitText("Solde")
    }};
}

Table tabRecet()
{
    return {std::string(kTabRecet), {
        date("Rdate"), digits("RNordre"), digits("RNoPat"), amount("RMontant"),
        text("RNomPat"), text("RPrenomPat"), text("rnompayeur"), text("rprenompayeur"),
        text("Rlibelle"), digits("RCompteBanq"), text("rcodeedite"),
        digitText("Rcodepraticien"), digitText("Rcodelieu"), digits("RModepaiement"),
        date("RDateDepot"), text("Devise"), text("Bordereau"), amount("MontantEuro")
    }};
}

Table reglements()
{
    return {std::string(kTabReglements), {
        date("DateReglement"), text("Libellé"), amount("MontantFrancs"),
        amount("MontantEuros"), digits("NumPatient"), digits("NumPraticien"),
        digits("CompteBanque"), text("NomPayeur"), text("PrenomPayeur"), digits("CodeLieu"),
        digits("ModePaiement"), digits("NumLigneRecette"), time("Heure"), digits("Solde"),
        date("RDateDepot")
    }};
}

Table commentaires()
{
    return {std::string(kTabCommentaires), {
        date("DateCommentaire"), text("Libellé"), digits("NumPatient"), digits("NumPraticien"),
        text("NumDent"), time("Heure")
    }};
}

Table fisoinParPrat()
{
    // With numberColumns set, famindex alone becomes INTEGER; numeroPraticien and quantite hold
    // digits too, but their columns must take the empty text.
    return {std::string(kFisoinParPrat), {
        digitText("numeroPraticien"), text("code"), text("Libelle"), text("Complet"),
        text("CodeSS"), digitText("quantite"), amount("Montant"), digits("famindex"),
        text("Matiere"), text("nl"), text("Complet2")
    }};
}

Table cabinet()
{
    Table table {std::string(kCabinet), texts({
        "raisonsociale", "Adresse1", "Adresse2", "cpostal", "Ville", "Telephone1",
        "codecabinet", "retienpatient", "comptid", "retienpratencours", "rai", "adr1",
        "adr2", "adr3", "tel", "Cond", "expa", "norm", "tailleExpanse", "taillenormal",
        "tailleCondense", "MargeHD", "MargeBD", "LignePD", "MargeHL", "MargeBL",
        "LignePL", "MargeHSS", "MargeBSS", "LignePSS", "MargeHPth", "MargeBPth",
        "LignePPth", "prai", "Padr1", "padr2", "pcp", "Pvil", "ptel", "Comptrecet",
        "Condfss", "NormFss", "taillenormalFSS", "tailleCondenseFSS", "ChoixPratRecettes",
        "codeutil", "PasGene", "Version", "AdrPar", "ChoixSauve", "codeutilTp",
        "Polynesie"
    })};
    setField(table.fields, digits("comptid"));
    return table;
}

Table praticien()
{
    Table table {std::string(kPraticien), texts({
        "codeprat", "Titre", "Nom", "Prenom", "qualite", "message1", "message2",
        "message3", "message4", "message5", "message6", "message7", "message8",
        "message9", "Telephone", "noradio", "nossordre", "tnp", "qua", "me1", "me2",
        "me3", "me4", "me5", "me6", "me7", "me8", "me9", "tel", "nor", "Ptnp", "pqua",
        "pme1", "pme2", "pme3", "pme4", "pme5", "pme6", "pme7", "pme8", "pme9", "ptel",
        "pora", "choiximpr", "ProduitAss", "PasPrat", "choiximage", "DossierCompta",
        "noradiopano", "PasPratStat", "CheminRadio", "Salarie", "Word",
        "CheminSauvegarde", "Salari", "LatenceFSE", "NbLignesHisto"
    })};
    setField(table.fields, yesNo("Word"));
    // Salari and Salarie are two separate fields, and the exact match in setField() changes only
    // this one; Salarie stays text.
    setField(table.fields, yesNo("Salari"));
    setField(table.fields, digits("LatenceFSE"));
    setField(table.fields, digits("NbLignesHisto"));
    return table;
}

Table comptes()
{
    return {std::string(kComptes), {
        text("NumCompteOrvane"), text("LibelléCompte"), text("NumCompteBancaire"),
        digits("CompteVirementAssocie"), text("CompteTresorerieAssocie"), text("NumPrat"),
        digits("Raccourci")
    }};
}

Table feuille()
{
    return {std::string(kFeuille), {
        date("DateDoc"), digits("NumDemande"), digits("NumPatient"), digits("NumPrat")
    }};
}
// clang-format on

} // namespace

const std::vector<File> &practiceFiles()
{
    // Initialised once, even when several threads make the first call, and never changed
    // afterwards, so references into it stay valid until static objects are destroyed at exit.
    // Patient.mdb and Patient1.mdb each get their own copy of the TabPat description.
    static const std::vector<File> files {
        {std::string(kPatient), {tabPat()}},
        {std::string(kPatient1), {tabPat()}},
        {std::string(kActes), {actes()}},
        {std::string(kRecette), {tabRecet()}},
        {std::string(kReglements), {reglements()}},
        {std::string(kCommentaires), {commentaires()}},
        {std::string(kFisoin), {fisoinParPrat()}},
        {std::string(kParam), {cabinet(), praticien()}},
        {std::string(kComptesBanques), {comptes()}},
        {std::string(kDepOrtho), {feuille()}},
        {std::string(kAlarmes), {{std::string(kAlarme), {text("Description")}}}},
    };
    return files;
}

const File &pathDatabase()
{
    // The name is the bare file name, without the drive that kPathDatabase includes, so file()
    // finds it by CheminOrvane.mdb and not by the full path.
    static const File file {
        "CheminOrvane.mdb", {{std::string(kChemin), {text("LeChemin"), text("CheminBase")}}}};
    return file;
}

const File &file(std::string_view name)
{
    for (const File &f : practiceFiles())
        if (workstation::equalsAsciiNoCase(f.name, name))
            return f;
    // The loop has ruled out the practice files, so the name must be the path database's. With
    // assertions compiled out, another name would also get the path database.
    assert(workstation::equalsAsciiNoCase(pathDatabase().name, name));
    return pathDatabase();
}

// Compares names exactly, accents and case included, unlike file(). TabPat occurs twice, and the
// first match, in Patient.mdb, is returned; both copies come from tabPat(), so their fields are
// the same.
const Table &table(std::string_view name)
{
    for (const File &f : practiceFiles())
        for (const Table &t : f.tables)
            if (t.name == name)
                return t;
    assert(pathDatabase().tables.front().name == name);
    return pathDatabase().tables.front();
}

// Writes the columns in list order, each typed by its column rule and not by its kind. For Feuille
// with numberColumns set, DateDoc becomes TEXT and NumDemande, NumPatient and NumPrat become
// INTEGER; without it all four are TEXT.
std::string createTableSql(const Table &table, bool numberColumns)
{
    std::string sql = "CREATE TABLE " + engine::quoteIdentifier(table.name) + " (";
    bool first = true;
    for (const Field &field : table.fields) {
        sql += first ? "" : ", ";
        first = false;
        sql += engine::quoteIdentifier(field.name);
        switch (field.column) {
        case Column::Text:
            sql += " TEXT";
            break;
        case Column::TextOrNumber:
            sql += numberColumns ? " INTEGER" : " TEXT";
            break;
        case Column::YesNo:
            sql += " BIT";
            break;
        }
    }
    return sql + ")";
}

} // namespace purgeval::catalogue
