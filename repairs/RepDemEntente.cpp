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
#include "engine/walks/RewriteEveryRecord.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace purgeval::repairs {

namespace {

constexpr std::string_view kDemandeEntente = "Demande d'Entente";

// The time of day as the practice software keeps it: "hhmmss", 24-hour clock, local time.
// Written afresh only when the second changes: thousands of comments are written in a second.
class HeureDuJour
{
public:
    const engine::Value &now()
    {
        std::time_t moment = std::time(nullptr);
        if (moment != m_moment || m_text.isNull()) {
            m_moment = moment;
            const std::tm local = workstation::regional::localTime(moment);
            char text[16];
            std::snprintf(
                text, sizeof text, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
            m_text = engine::Value(text);
        }
        return m_text;
    }

private:
    std::time_t m_moment = 0;
    engine::Value m_text = engine::Value::null();
};

// The whole number that a request's field (the first value) converts to; an Error naming the
// request by its number (the second value) otherwise, to which the walk adds the requests'
// file, table and record.
std::function<engine::Value(const std::vector<engine::Value> &)> requestNumber(const char *field)
{
    return [field](const std::vector<engine::Value> &values) {
        if (std::optional<std::int32_t> number = wholeNumber(values[0]))
            return engine::Value(*number);
        const engine::Value &numDemande = values[1];
        throw workstation::Error("Demande d'entente n° "
            + (numDemande.isNull() ? std::string("(sans numéro)") : numDemande.toText())
            + " : valeur absente ou non numérique, aucun commentaire n'a été modifié")
            .inField(field);
    };
}

} // namespace

void cmdRepDemEntente_Click(job::JobContext &job)
{
    // The practice software names this file in small letters; file names match without case.
    engine::Database &commentaires = job.open("commentaires.mdb");
    job.atomic(commentaires, [&] {
        engine::RecordSet comments = commentaires.openRecordset("select * from Commentaires");
        if (!comments.bof())
            engine::walks::deleteEveryRecordContaining(
                comments, comments.fieldIndex("Libellé"), kDemandeEntente);
        comments.close();

        engine::Database &depOrtho = job.open(catalogue::kDepOrtho);
        engine::RecordSet requests =
            depOrtho.openRecordset("select * from Feuille order by NumPatient asc, NumDemande asc");
        engine::RecordSet fresh =
            commentaires.openToAppend(std::string(catalogue::kTabCommentaires));
        HeureDuJour heure;
        if (!requests.bof()) {
            // The comment of each request, field by field in the order it is written.
            const std::size_t numDemande = requests.fieldIndex("NumDemande");
            const std::vector<engine::AppendedField> comment {
                {fresh.fieldIndex("DateCommentaire"), {requests.fieldIndex("DateDoc")}, {}, {}},
                {fresh.fieldIndex("Libellé"), {numDemande}, {},
                    [](const std::vector<engine::Value> &values) {
                        return engine::Value(
                            std::string(kDemandeEntente) + " (" + values[0].toText() + ") : ");
                    }},
                {fresh.fieldIndex("NumPatient"), {requests.fieldIndex("NumPatient"), numDemande},
                    {}, requestNumber("NumPatient")},
                {fresh.fieldIndex("NumPraticien"), {requests.fieldIndex("NumPrat"), numDemande}, {},
                    requestNumber("NumPrat")},
                {fresh.fieldIndex("NumDent"), {}, engine::Value("1"), {}},
                {fresh.fieldIndex("Heure"), {}, {},
                    [&heure](const std::vector<engine::Value> &) { return heure.now(); }},
            };
            engine::walks::appendEveryRecord(requests, fresh, comment);
        }
        fresh.close();
        requests.close();
    });

    engine::Database &alarmes = job.open(catalogue::kAlarmes);
    engine::RecordSet alarms = alarmes.openRecordset("select * from Alarme");
    // Each description is read under the write lock that its write holds (Edit, then the
    // field), so that a change another program made meanwhile is mended, not overwritten. An
    // alarm left as it is is not written.
    auto mended = [](const engine::Value &description) -> std::optional<engine::Value> {
        if (!description.isText())
            return std::nullopt;
        if (std::optional<std::string> text = mendAlarmWording(description.text()))
            return engine::Value(*text);
        return std::nullopt;
    };
    if (!alarms.bof())
        engine::walks::rewriteEveryRecord(alarms, {{alarms.fieldIndex("Description"), mended}});
    alarms.close();
}

} // namespace purgeval::repairs
