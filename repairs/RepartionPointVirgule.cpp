#include "repairs/Repairs.h"

namespace purgeval {

void cmdRepartionPointVirgule_Click(JobContext &)
{
    throw Refusal("Cette commande n'est pas encore disponible.");
}

} // namespace purgeval
