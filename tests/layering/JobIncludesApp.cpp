// A job that reaches up into the application: the command table includes the jobs.
#include "app/CommandTable.h"
