/*
 * Writes one row by SQL into a newly created database, then expects a record set opened through
 * the job to start on it, its date text unchanged.
 */
#include "data/Error.h"
#include "support/Practice.h"

#include <gtest/gtest.h>

namespace purgeval::test {

TEST(Engine, Smoke)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes, "INSERT INTO Actes (DateActe) VALUES ('20240101')");
    auto &db = practice.job.open(catalogue::kActes);
    auto rows = db.openRecordset("Actes");
    ASSERT_FALSE(rows.bof());
    EXPECT_EQ(rows.field("DateActe"), Value("20240101"));
}

} // namespace purgeval::test
