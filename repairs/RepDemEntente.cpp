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
#include "engine/walks/AppendEveryRecord.h"
#include "engine/walks/DeleteEveryRecordContaining.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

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

// The whole number that a request's field (the first value) converts to; an Error naming the
// request by its number (the second value) otherwise, to which the walk adds the requests'
// file, table and record.
std::function<Value(const std::vector<Value> &)> requestNumber(const char *field)
{
    return [field](const std::vector<Value> &values) {
        if (std::optional<std::int32_t> number = repairs::wholeNumber(values[0]))
            return Value(*number);
        const Value &numDemande = values[1];
        throw Error("Demande d'entente n° "
            + (numDemande.isNull() ? std::string("(sans numéro)") : numDemande.toText())
            + " : valeur absente ou non numérique, aucun commentaire n'a été modifié")
            .inField(field);
    };
}

} // namespace

void cmdRepDemEntente_Click(JobContext &job)
{
    // The practice software names this file in small letters; file names match without case.
    data::Database &commentaires = job.open("commentaires.mdb");
    job.atomic(commentaires, [&] {
        data::RecordSet comments = commentaires.openRecordset("select * from Commentaires");
        if (!comments.bof())
            data::walks::deleteEveryRecordContaining(
                comments, comments.fieldIndex("Libellé"), kDemandeEntente);
        comments.close();

        data::Database &depOrtho = job.open(catalogue::kDepOrtho);
        data::RecordSet requests =
            depOrtho.openRecordset("select * from Feuille order by NumPatient asc, NumDemande asc");
        data::RecordSet fresh = commentaires.openToAppend(std::string(catalogue::kTabCommentaires));
        HeureDuJour heure;
        if (!requests.bof()) {
            // The comment of each request, field by field in the order it is written.
            const std::size_t numDemande = requests.fieldIndex("NumDemande");
            const std::vector<data::AppendedField> comment {
                {fresh.fieldIndex("DateCommentaire"), {requests.fieldIndex("DateDoc")}, {}, {}},
                {fresh.fieldIndex("Libellé"), {numDemande}, {},
                    [](const std::vector<Value> &values) {
                        return Value(
                            std::string(kDemandeEntente) + " (" + values[0].toText() + ") : ");
                    }},
                {fresh.fieldIndex("NumPatient"), {requests.fieldIndex("NumPatient"), numDemande},
                    {}, requestNumber("NumPatient")},
                {fresh.fieldIndex("NumPraticien"), {requests.fieldIndex("NumPrat"), numDemande}, {},
                    requestNumber("NumPrat")},
                {fresh.fieldIndex("NumDent"), {}, Value("1"), {}},
                {fresh.fieldIndex("Heure"), {}, {},
                    [&heure](const std::vector<Value> &) { return heure.now(); }},
            };
            data::walks::appendEveryRecord(requests, fresh, comment);
        }
        fresh.close();
        requests.close();
    });

    data::Database &alarmes = job.open(catalogue::kAlarmes);
    data::RecordSet alarms = alarmes.openRecordset("select * from Alarme");
    if (!alarms.bof()) {
        while (!alarms.eof()) {
            // Edit first: the description is read under the write lock that its write holds,
            // so that a change another program made meanwhile is mended, not overwritten. An
            // alarm left as it is is not written.
            alarms.edit();
            const Value &description = alarms.field("Description");
            if (description.isText()) {
                if (std::optional<std::string> mended =
                        repairs::mendAlarmWording(description.text()))
                    alarms.setField("Description", Value(*mended));
            }
            alarms.update();
            alarms.moveNext();
        }
    }
    alarms.close();
}

} // namespace purgeval
