#include "repairs/Repairs.h"

namespace purgeval {

void ValideHN_Click(JobContext &)
{
    throw Refusal("Cette commande n'est pas encore disponible.");
}

} // namespace purgeval
