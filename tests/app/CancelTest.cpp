// A stop asked by the user ends a command at the next record boundary, as an error would:
// the records before it are kept, the rest untouched, and no closing message.

#include "support/EngineConnection.h"
#include "support/Practice.h"
#include "support/ValuePrint.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace purgeval::test {
namespace {

struct StopAfter
{
    engine::Monitor *monitor;
    int updates;
};

TEST(Cancel, StopsTheCleanupAtTheNextRecordAndKeepsThePrefix)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    std::string rows;
    for (int k = 1; k <= 30; ++k)
        rows += (k > 1 ? ", (" : "(") + std::to_string(k) + ")";
    practice.exec(catalogue::kActes, "INSERT INTO Actes (NumPatient) VALUES " + rows);

    // The user asks for the stop while the tenth record is written.
    StopAfter stop {&practice.engine.monitor(), 10};
    sqlite3_update_hook(
        engineConnection(practice.job, catalogue::kActes),
        [](void *context, int, const char *, const char *, sqlite3_int64) {
            auto *s = static_cast<StopAfter *>(context);
            if (--s->updates == 0)
                s->monitor->requestCancel();
        },
        &stop);

    job::CommandResult result = practice.run("cmdPurgeval");
    EXPECT_EQ(result.status, job::CommandResult::Status::Cancelled);
    // The stop's message says what was written before it and stays written.
    EXPECT_EQ(
        result.error.rfind("La commande « Lancer Purgeval » a été arrêtée à votre demande.", 0), 0u)
        << result.error;
    EXPECT_NE(result.error.find("Actes.mdb : 10 enregistrements écrits"), std::string::npos)
        << result.error;
    EXPECT_EQ(practice.ui.events, (std::vector<std::string> {"busy", "normal"}));
    EXPECT_EQ(
        practice.query(catalogue::kActes,
            "SELECT min(CAST(NumPatient AS INTEGER)), max(CAST(NumPatient AS INTEGER)), count(*) "
            "FROM Actes WHERE DateActe = ''"),
        (std::vector<Row> {{std::int64_t(1), std::int64_t(10), std::int64_t(10)}}));
    EXPECT_EQ(
        practice.query(catalogue::kActes, "SELECT count(*) FROM Actes WHERE DateActe IS NULL"),
        (std::vector<Row> {{std::int64_t(20)}}));
}

} // namespace
} // namespace purgeval::test
