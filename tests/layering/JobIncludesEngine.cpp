// A job includes the engine's interface.
#include "engine/RecordSet.h"
