// A test includes the engine's interface.
#include "engine/BulkWrite.h"
