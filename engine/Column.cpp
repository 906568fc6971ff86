/*
 * Sorts a column's declared SQL type into a ColumnKind, then converts values to what a column of
 * that kind stores. Connection::tableInfo calls columnKindOf for each column as it reads the
 * schema and keeps the result with the column's name. convertForColumn takes such a kind and
 * either returns a value to store or throws workstation::Error: an out-of-range number is refused,
 * not clamped.
 */
#include "engine/Column.h"

#include "workstation/Characters.h"
#include "workstation/Error.h"
#include "workstation/Regional.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace purgeval::engine {

namespace {

const char *const kTypeMismatch = "Type de données incompatible";
const char *const kOverflow = "Dépassement de capacité";

// The number a value holds; anything else is a type mismatch.
double numberOf(const Value &value)
{
    if (std::optional<double> number = value.number())
        return *number;
    throw workstation::Error(kTypeMismatch);
}

Value wholeNumber(const Value &value, double low, double high)
{
    double rounded = std::nearbyint(numberOf(value)); // half to even
    // The range applies after rounding: for a Byte, 255.4 becomes 255 and passes, 255.5 becomes
    // 256 and overflows. NaN compares false with both bounds, so it needs the finite test, and
    // casting it would be undefined.
    if (!std::isfinite(rounded) || rounded < low || rounded > high)
        throw workstation::Error(kOverflow);
    return Value(std::int64_t(rounded));
}

} // namespace

ColumnKind columnKindOf(std::string_view declaredType)
{
    std::string type = workstation::asciiUpper(declaredType);
    auto has = [&type](const char *part) { return type.find(part) != std::string::npos; };
    if (type == "BIT" || type == "BOOLEAN" || type == "YESNO" || type == "LOGICAL")
        return ColumnKind::YesNo;
    if (has("CHAR") || has("TEXT"))
        return ColumnKind::Text;
    if (type == "BYTE")
        return ColumnKind::Byte;
    // Must come before the INT test, which SMALLINT would also match.
    if (type == "SHORT" || has("SMALLINT"))
        return ColumnKind::Short;
    if (has("INT") || type == "LONG" || type == "COUNTER")
        return ColumnKind::Long;
    if (has("REAL") || has("FLOA") || has("DOUB") || type == "CURRENCY" || has("DECIMAL")
        || has("NUMERIC") || type == "SINGLE")
        return ColumnKind::Decimal;
    return ColumnKind::AsStored;
}

Value convertForColumn(const Value &value, ColumnKind kind)
{
    // Done ahead of the switch, so that no kind reports a type mismatch for a missing value.
    if (value.isNull() || value.isEmpty())
        return Value::null();
    switch (kind) {
    case ColumnKind::Text:
        // True is written as -1, as in Jet, and not as 1.
        if (value.kind() == Value::Kind::Boolean)
            return Value(value.boolean() ? "-1" : "0");
        return Value(value.toText());
    case ColumnKind::YesNo:
        if (value.kind() == Value::Kind::Boolean)
            return value;
        if (value.isNumber())
            return Value(value.real() != 0);
        throw workstation::Error(kTypeMismatch);
    case ColumnKind::Byte:
        return wholeNumber(value, 0, 255);
    case ColumnKind::Short:
        return wholeNumber(value, -32768, 32767);
    case ColumnKind::Long:
        return wholeNumber(value, -2147483648.0, 2147483647.0);
    case ColumnKind::Decimal: {
        double number = numberOf(value);
        if (!std::isfinite(number))
            throw workstation::Error(kOverflow);
        return Value(number);
    }
    case ColumnKind::AsStored:
        if (value.kind() == Value::Kind::Boolean)
            return Value(std::int64_t(value.boolean() ? -1 : 0));
        return value;
    }
    return value;
}

} // namespace purgeval::engine
