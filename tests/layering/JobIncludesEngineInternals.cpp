// A job that reaches into the engine's internals: the connection under a database.
#include "engine/Connection.h"
