#include "imports/Imports.h"

namespace purgeval {

void RecupPatientMédaroque_Click(JobContext &)
{
    throw Refusal("Cette commande n'est pas encore disponible.");
}

} // namespace purgeval
