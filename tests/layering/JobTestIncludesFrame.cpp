// A job's test runs its job's own rows in the frame of every command.
#include "cleanup/Purgeval.h"
#include "support/CommandPractice.h"
