// A job includes the jobs' interface.
#include "job/JobContext.h"
