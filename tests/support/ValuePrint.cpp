/*
 * Gives GoogleTest a PrintTo overload that writes what describe() returns.
 */
#include "support/ValuePrint.h"

namespace purgeval {

void PrintTo(const Value &value, std::ostream *out)
{
    *out << describe(value);
}

} // namespace purgeval
