#include "cleanup/Purgeval.h"

namespace purgeval {

void cmdPurgeval_Click(JobContext &)
{
    throw Refusal("Cette commande n'est pas encore disponible.");
}

} // namespace purgeval
