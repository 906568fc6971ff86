/*
 * Derives its row number from the writer's count, plus one.
 */
#include "Reader.h"

#include "Writer.h"

namespace circle {

int readRow()
{
    return writtenRows() + 1;
}

} // namespace circle
