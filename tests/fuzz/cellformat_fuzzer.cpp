/*
 * Runs each input as a format code; an escaping exception counts as a crash.
 */
#include "fuzz/WorkbookFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    purgeval::fuzz::fuzzCellFormat(data, size);
    return 0;
}
