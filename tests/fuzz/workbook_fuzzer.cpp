/*
 * Opens each input as a workbook; a refusal by Error is no finding.
 */
#include "fuzz/WorkbookFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    (void)purgeval::fuzz::fuzzWorkbook(data, size);
    return 0;
}
