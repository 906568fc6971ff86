// The engine includes the layer below it.
#include "workstation/Error.h"
