// "Réparation Demandes d'Entente": rebuilds the comments of the orthodontic agreement requests,
// then corrects the wording of the alarms that ask about them.
//
// Every comment whose Libellé mentions "Demande d'Entente" (capitals count) is removed, and one
// fresh comment is written per request of Feuille, patient by patient, request by request. The
// removal and the rebuild are one change of the comments file: a request that cannot be
// written (its NumPatient or NumPrat is Null or not a number, the requests file is missing)
// stops the command with an error naming it, and the practice keeps its comments as they were.
//
// An alarm that carries the old wording, with its doubled apostrophe, gets the new wording where
// the old one stood; the rest of its description is kept.

#include "catalogue/Catalogue.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <cstdio>
#include <ctime>

namespace purgeval {

namespace {

constexpr std::string_view kDemandeEntente = "Demande d'Entente";

// The time of day as the practice software keeps it: "hhmmss", 24-hour clock, local time.
// Written afresh only when the second changes: thousands of comments are written in a second.
class HeureDuJour
{
public:
    const Value &now()
    {
        std::time_t moment = std::time(nullptr);
        if (moment != m_moment || m_text.isNull()) {
            m_moment = moment;
            const std::tm local = regional::localTime(moment);
            char text[16];
            std::snprintf(
                text, sizeof text, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
            m_text = Value(text);
        }
        return m_text;
    }

private:
    std::time_t m_moment = 0;
    Value m_text = Value::null();
};

// The whole number a request's field converts to; an Error naming the request otherwise.
std::int32_t requestNumber(data::RecordSet &requests, data::Database &depOrtho, const char *field)
{
    if (std::optional<std::int32_t> number = repairs::wholeNumber(requests.field(field)))
        return *number;
    Value numDemande = requests.field("NumDemande");
    throw Error("Demande d'entente n° "
        + (numDemande.isNull() ? std::string("(sans numéro)") : numDemande.toText())
        + " : valeur absente ou non numérique, aucun commentaire n'a été modifié")
        .inFile(depOrtho.windowsPath())
        .inTable(std::string(catalogue::kFeuille))
        .inField(field)
        .atRow(requests.position());
}

} // namespace

void cmdRepDemEntente_Click(JobContext &job)
{
    // The practice software names this file in small letters; file names match without case.
    data::Database &commentaires = job.open("commentaires.mdb");
    job.atomic(commentaires, [&] {
        data::RecordSet comments = commentaires.openRecordset("select * from Commentaires");
        if (!comments.bof()) {
            while (!comments.eof()) {
                Value libelle = comments.field("Libellé");
                if (libelle.isText() && libelle.text().find(kDemandeEntente) != std::string::npos)
                    comments.deleteRow();
                comments.moveNext();
            }
        }
        comments.close();

        data::Database &depOrtho = job.open(catalogue::kDepOrtho);
        data::RecordSet requests =
            depOrtho.openRecordset("select * from Feuille order by NumPatient asc, NumDemande asc");
        data::RecordSet fresh =
            commentaires.openRecordset(std::string(catalogue::kTabCommentaires));
        HeureDuJour heure;
        if (!requests.bof()) {
            while (!requests.eof()) {
                std::int32_t numPatient = requestNumber(requests, depOrtho, "NumPatient");
                std::int32_t numPrat = requestNumber(requests, depOrtho, "NumPrat");
                fresh.addNew();
                fresh.setField("DateCommentaire", requests.field("DateDoc"));
                fresh.setField("Libellé",
                    Value(std::string(kDemandeEntente) + " ("
                        + requests.field("NumDemande").toText() + ") : "));
                fresh.setField("NumPatient", Value(numPatient));
                fresh.setField("NumPraticien", Value(numPrat));
                fresh.setField("NumDent", Value("1"));
                fresh.setField("Heure", heure.now());
                fresh.update();
                requests.moveNext();
            }
        }
        fresh.close();
        requests.close();
    });

    data::Database &alarmes = job.open(catalogue::kAlarmes);
    data::RecordSet alarms = alarmes.openRecordset("select * from Alarme");
    if (!alarms.bof()) {
        while (!alarms.eof()) {
            Value description = alarms.field("Description");
            if (description.isText()) {
                if (std::optional<std::string> mended =
                        repairs::mendAlarmWording(description.text())) {
                    alarms.edit();
                    alarms.setField("Description", Value(*mended));
                    alarms.update();
                }
            }
            alarms.moveNext();
        }
    }
    alarms.close();
}

} // namespace purgeval
