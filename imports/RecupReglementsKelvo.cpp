// The payments of the Kelvo export, C:\TAVO\REGLTAVO.XLS: each row whose column E shows
// something becomes a receipt of TabRecet, numbered one above the largest receipt number, and
// its payment in Règlements, which carries that number. The payer is the patient whose Cptid
// reads as the row's patient number, "Inconnue" when there is none. Amounts are kept in both
// currencies as "##0.00" texts: column T "E" marks euros, anything else francs.
//
// Rows are read from 2 to 7782, or to the last row in which a cell shows something when the
// sheet ends before. A patient number or an amount that is not a number stops the import at
// its row, the rows before it stored.
//
// The largest receipt number and the patients by number are read once per batch of receipts,
// under the receipts' write lock: while the batch holds it, no other program can number a
// receipt, so the next number is the last one given plus 1; a new batch reads both afresh.

#include "Kelvo.h"
#include "SourceSheet.h"
#include "TableOnFirstUse.h"
#include "catalogue/Catalogue.h"
#include "imports/KelvoConversions.h"
#include "workstation/Characters.h"
#include "workstation/Regional.h"

#include <limits>
#include <optional>
#include <unordered_map>

namespace purgeval::imports {

namespace {

constexpr std::string_view kPaymentsWorkbook = "C:\\TAVO\\REGLTAVO.XLS";
constexpr std::int32_t kLastPaymentRow = 7782;
constexpr std::size_t kReceiptLabelLength = 20;

// The two-digit mode code of a payment mode text: cheque "01", cash "02", transfer "03", card
// "04"; an unknown mode counts as a cheque.
std::string modeCode(std::string_view mode)
{
    std::string m = workstation::asciiUpper(mode);
    if (m == "CH" || m == "CCP")
        return "01";
    if (m == "ESPECES")
        return "02";
    if (m == "VIRT")
        return "03";
    if (m == "CB")
        return "04";
    if (m.starts_with('V'))
        return "03";
    return "01";
}

struct Payer
{
    engine::Value nom;
    engine::Value prenom;
};

// The receipts file with what the import keeps of it between rows.
class Receipts
{
public:
    explicit Receipts(job::JobContext &job)
        : m_job(job), m_table(job, catalogue::kRecette, catalogue::kTabRecet)
    {
    }

    engine::RecordSet &table() { return *m_table; }

    // One above the largest receipt number (RNordre read as a number), 1 on an empty table.
    std::int32_t nextNumber()
    {
        engine::Database &database = m_table.database();
        if (!m_last || !database.stillHeld(m_hold)) {
            // The set of receipts is opened first: closing the maximum's set, the last one
            // open on the file, would commit the batch and let go of the lock.
            table();
            m_hold = database.holdWriteLock();
            engine::RecordSet maximum = database.openRecordset(
                "select max(CLng(RNordre)) as Maxi from " + std::string(catalogue::kTabRecet));
            engine::Value maxi = maximum.bof() ? engine::Value::null() : maximum.field("Maxi");
            m_last = maxi.isNull() ? 0 : maxi.integer();
            m_payers.reset();
        }
        if (*m_last >= std::numeric_limits<std::int32_t>::max())
            throw workstation::Error("Dépassement de capacité")
                .inFile(database.windowsPath())
                .inTable(std::string(catalogue::kTabRecet))
                .inField("RNordre");
        return std::int32_t(++*m_last);
    }

    // The first patient whose Cptid reads as number; a Cptid that is not a number matches none.
    std::optional<Payer> payer(std::int32_t number)
    {
        if (!m_payers) {
            m_payers.emplace();
            engine::RecordSet patients = m_job.open(catalogue::kPatient)
                                             .openRecordset("select CLng(Cptid) as Numero, Nom, "
                                                            "Prenom from "
                                                 + std::string(catalogue::kTabPat));
            for (; !patients.eof(); patients.moveNext()) {
                engine::Value numero = patients.field("Numero");
                if (!numero.isNull())
                    m_payers->try_emplace(std::int32_t(numero.integer()),
                        Payer {patients.field("Nom"), patients.field("Prenom")});
            }
        }
        auto found = m_payers->find(number);
        if (found == m_payers->end())
            return std::nullopt;
        return found->second;
    }

private:
    job::JobContext &m_job;
    TableOnFirstUse m_table;
    std::optional<std::int64_t> m_last; // read while m_hold holds
    engine::Database::LockHold m_hold;
    std::optional<std::unordered_map<std::int32_t, Payer>> m_payers;
};

class PaymentRow
{
public:
    PaymentRow(const SourceSheet &sheet, std::int32_t row) : m_sheet(sheet), m_row(row) { }

    std::string cell(const char *column) const { return m_sheet.trimmed(column, m_row); }

    // Patient number 0 is patient 1.
    std::int32_t patientNumber() const
    {
        std::optional<double> number = workstation::regional::readNumber(cell("J"));
        if (!number)
            throw m_sheet.cellError("Type de données incompatible", "J", m_row);
        if (*number == 0)
            return 1;
        std::optional<std::int32_t> whole = workstation::regional::roundToLong(*number);
        if (!whole)
            throw m_sheet.cellError("Dépassement de capacité", "J", m_row);
        return *whole;
    }

    // An amount of column D, or its conversion, as "##0.00". The empty value of a conversion
    // that met no number counts as 0, the empty text and any other text that is not a number
    // stop the import.
    std::string amountText(const engine::Value &amount) const
    {
        if (amount.isEmpty())
            return workstation::regional::formatAmount(0);
        if (amount.isNumber())
            return workstation::regional::formatAmount(amount.real());
        std::optional<double> number = workstation::regional::readNumber(amount.toText());
        if (!number)
            throw m_sheet.cellError("Type de données incompatible", "D", m_row);
        return workstation::regional::formatAmount(*number);
    }

private:
    const SourceSheet &m_sheet;
    std::int32_t m_row;
};

} // namespace

void RecupReglementsKelvo(job::JobContext &job)
{
    {
        SourceSheet sheet(job, kPaymentsWorkbook);
        job.ui().setBusy(true);
        Receipts receipts(job);
        TableOnFirstUse payments(job, catalogue::kReglements, catalogue::kTabReglements);
        sheet.eachRow(job, kLastPaymentRow, [&](std::int32_t r, engine::SourceReport &source) {
            PaymentRow row(sheet, r);
            if (row.cell("E").empty()) {
                source.rowSkipped(r, "colonne E (marque) vide");
                return;
            }

            std::int32_t number = receipts.nextNumber();
            engine::RecordSet &receipt = receipts.table();
            receipt.addNew();
            std::string date = DateInversee(row.cell("C"));
            receipt.setField("Rdate", date);
            receipt.setField("RNordre", number);
            std::int32_t patient = row.patientNumber();
            receipt.setField("RNoPat", patient);
            engine::Value amount(row.cell("D"));
            bool euros = row.cell("T") == "E";
            auto tell = [&](const std::string &message) { sheet.tell(job, message, "D", r); };
            std::string francs = row.amountText(euros ? EurosEnFrancs(amount, tell) : amount);
            std::string inEuros = row.amountText(euros ? amount : FrancsEnEuros(amount, tell));
            receipt.setField("RMontant", francs);
            receipt.setField("MontantEuro", inEuros);
            Payer payer = receipts.payer(patient).value_or(Payer {"Inconnue", "Inconnue"});
            receipt.setField("RNomPat", payer.nom);
            receipt.setField("RPrenomPat", payer.prenom);
            receipt.setField("rnompayeur", payer.nom);
            receipt.setField("rprenompayeur", payer.prenom);
            std::string mode = row.cell("P");
            receipt.setField("Rlibelle", workstation::leftCharacters(mode, kReceiptLabelLength));
            receipt.setField("RCompteBanq", modeCode(mode));
            receipt.setField("rcodeedite", " ");
            receipt.setField("Rcodepraticien", "01");
            receipt.setField("Rcodelieu", "1");
            receipt.setField("RModepaiement", 2);
            receipt.setField("RDateDepot", "");
            receipt.setField("Devise", "E");
            receipt.setField("Bordereau", "");
            receipt.update();

            payments->addNew();
            payments->setField("DateReglement", date);
            payments->setField("Libellé", mode);
            payments->setField("MontantFrancs", francs);
            payments->setField("MontantEuros", inEuros);
            payments->setField("NumPatient", patient);
            payments->setField("NumPraticien", "01");
            payments->setField("CompteBanque", modeCode(mode));
            payments->setField("NomPayeur", payer.nom);
            payments->setField("PrenomPayeur", payer.prenom);
            payments->setField("CodeLieu", 1);
            payments->setField("ModePaiement", 2);
            payments->setField("NumLigneRecette", number);
            payments->setField("Heure", "160847");
            payments->setField("Solde", 0);
            payments->setField("RDateDepot", "");
            payments->update();
        });
    }
    job.ui().setBusy(false);
    job.partDone("Import Réglements Terminé !!");
}

} // namespace purgeval::imports
