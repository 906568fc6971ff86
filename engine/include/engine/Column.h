#pragma once

// What a column takes, from its declared type, and the conversion of a written value to it as
// Jet converts: a number into a text column becomes its CStr text, a text that reads as a
// number goes into a number column, the empty text or any other text into a number column is
// "Type de données incompatible", a value out of the kind's range "Dépassement de capacité".

#include "engine/Value.h"

#include <string_view>

namespace purgeval::engine {

enum class ColumnKind {
    YesNo, // BIT, BOOLEAN, YESNO, LOGICAL: stored 0 or -1
    Text, // containing CHAR or TEXT
    Byte, // BYTE: 0 to 255
    Short, // SHORT: 16-bit
    Long, // containing INT, or LONG, COUNTER: 32-bit
    Decimal, // containing REAL, FLOA, DOUB, or CURRENCY, DECIMAL, NUMERIC, SINGLE
    AsStored // anything else: written and read without conversion
};

[[nodiscard]] ColumnKind columnKindOf(std::string_view declaredType);

// The value as the column keeps it (never Empty: the empty value is written as Null). Throws
// Error, without file, table or field, when the column refuses the value.
[[nodiscard]] Value convertForColumn(const Value &value, ColumnKind kind);

} // namespace purgeval::engine
