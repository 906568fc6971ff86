/*
 * Each step pairs the running job with one constant rule table and leaves opening, rewriting and
 * closing to sweep(). The job is all that the steps share. Nothing here catches an exception, so
 * one thrown by a step goes straight to the caller.
 */
#include "cleanup/Purgeval.h"

#include "cleanup/FieldRules.h"
#include "cleanup/Sweep.h"

namespace purgeval {

namespace {

using namespace cleanup;

void NettoieActes(JobContext &job)
{
    sweep(job, kActesRules);
}

void NettoieComptes(JobContext &job)
{
    sweep(job, kComptesRules);
}

void NettoieFisoin(JobContext &job)
{
    sweep(job, kFisoinRules);
}

void NettoieRecette(JobContext &job)
{
    sweep(job, kRecetteRules);
}

// Two whole sweeps of "Param.mdb": Cabinet, then Praticien.
void NettoieParam(JobContext &job)
{
    sweep(job, kCabinetRules);
    sweep(job, kPraticienRules);
}

void NettoiePatient(JobContext &job)
{
    sweep(job, kPatientRules);
}

} // namespace

void cmdPurgeval_Click(JobContext &job)
{
    NettoieActes(job);
    NettoieComptes(job);
    NettoieFisoin(job);
    NettoieRecette(job);
    NettoieParam(job);
    NettoiePatient(job);
}

} // namespace purgeval
