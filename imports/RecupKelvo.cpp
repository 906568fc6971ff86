#include "imports/Imports.h"

namespace purgeval {

void cmd_RécupKelvo_Click(JobContext &)
{
    throw Refusal("Cette commande n'est pas encore disponible.");
}

} // namespace purgeval
