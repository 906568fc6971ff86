/*
 * Derives its count from the reader's row number, minus one.
 */
#include "Writer.h"

#include "Reader.h"

namespace circle {

int writtenRows()
{
    return readRow() - 1;
}

} // namespace circle
