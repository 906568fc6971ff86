/*
 * Runs the null cleanup as a fixed chain: the button's command calls one function per database
 * file, and each hands its rule lists to sweep(), which does the reading and writing.
 */
#include "cleanup/Purgeval.h"

#include "cleanup/FieldRules.h"
#include "cleanup/Sweep.h"

namespace purgeval::cleanup {

namespace {

using namespace cleanup;

void NettoieActes(job::JobContext &job)
{
    sweep(job, kActesRules);
}

void NettoieComptes(job::JobContext &job)
{
    sweep(job, kComptesRules);
}

void NettoieFisoin(job::JobContext &job)
{
    sweep(job, kFisoinRules);
}

void NettoieRecette(job::JobContext &job)
{
    sweep(job, kRecetteRules);
}

// Two whole sweeps of "Param.mdb": Cabinet, then Praticien.
void NettoieParam(job::JobContext &job)
{
    sweep(job, kCabinetRules);
    sweep(job, kPraticienRules);
}

void NettoiePatient(job::JobContext &job)
{
    sweep(job, kPatientRules);
}

} // namespace

void cmdPurgeval_Click(job::JobContext &job)
{
    // Nothing here catches an error, so one thrown by a sweep leaves at once and skips the calls
    // after it.
    NettoieActes(job);
    NettoieComptes(job);
    NettoieFisoin(job);
    NettoieRecette(job);
    NettoieParam(job);
    NettoiePatient(job);
}

} // namespace purgeval::cleanup
