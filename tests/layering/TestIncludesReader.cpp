// A test includes the workbook reader's interface.
#include "xls/Workbook.h"
