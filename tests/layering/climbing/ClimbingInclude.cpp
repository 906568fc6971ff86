// A source reaching past the include paths into the engine's internals.
#include "../engine/Connection.h"
