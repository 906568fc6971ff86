// The engine reaching up into the backups, which are built over it.
#include "backup/BackupSet.h"
