// A job's test (linking its job and the support of the job level, as tests/cleanup does)
// reaching up into the application: the command table lists the rows of every job.
#include "app/CommandTable.h"
