// A test that reaches into the engine's internals: the parts of a record set.
#include "engine/KeysetReader.h"
