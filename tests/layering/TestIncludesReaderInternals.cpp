// A test that reaches into the workbook reader's internals.
#include "xls/CompoundFile.h"
