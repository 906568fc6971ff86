#include "repairs/Repairs.h"

namespace purgeval {

void Command2_Click(JobContext &)
{
    throw Refusal("Cette commande n'est pas encore disponible.");
}

} // namespace purgeval
