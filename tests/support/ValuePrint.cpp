/*
 * GoogleTest finds this by argument-dependent lookup, hence Value's own namespace.
 */
#include "support/ValuePrint.h"

namespace purgeval::engine {

void PrintTo(const Value &value, std::ostream *out)
{
    *out << describe(value);
}

} // namespace purgeval::engine
