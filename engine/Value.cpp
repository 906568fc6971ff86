/*
 * Reads a Value out of its variant, either as the exact kind held or converted to a number or a
 * text. The exact readers assert the kind first, and std::get still throws on a wrong one when
 * asserts are compiled out. The conversions switch on the kind before calling those readers, so
 * they never ask for a kind that is not held.
 */
#include "engine/Value.h"

#include "workstation/Regional.h"

#include <cassert>

namespace purgeval::engine {

const std::string &Value::text() const
{
    assert(isText());
    return std::get<std::string>(m_v);
}

std::int64_t Value::integer() const
{
    assert(kind() == Kind::Integer);
    return std::get<std::int64_t>(m_v);
}

double Value::real() const
{
    assert(isNumber());
    // Widened to double: an integer beyond 2^53 may be rounded.
    if (kind() == Kind::Integer)
        return double(std::get<std::int64_t>(m_v));
    return std::get<double>(m_v);
}

bool Value::boolean() const
{
    assert(kind() == Kind::Boolean);
    return std::get<bool>(m_v);
}

std::optional<double> Value::number() const
{
    switch (kind()) {
    case Kind::Integer:
    case Kind::Double:
        return real();
    case Kind::Boolean:
        // True counts as -1, the number a yes/no column stores for it.
        return boolean() ? -1.0 : 0.0;
    case Kind::Text:
        return workstation::regional::readNumber(text());
    default:
        return std::nullopt;
    }
}

std::string Value::toText() const
{
    switch (kind()) {
    case Kind::Empty:
    case Kind::Null:
        return {};
    case Kind::Text:
        return text();
    case Kind::Integer:
        return std::to_string(integer());
    case Kind::Double:
        return workstation::regional::numberText(real());
    case Kind::Boolean:
        return boolean() ? "Vrai" : "Faux";
    }
    return {};
}

// Unlike toText, keeps kinds apart: the integer 5 gives "integer 5", the text 5 gives "5" in
// quotes.
std::string describe(const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::Empty:
        return "Empty";
    case Value::Kind::Null:
        return "Null";
    case Value::Kind::Text:
        return "\"" + value.text() + "\"";
    case Value::Kind::Integer:
        return "integer " + std::to_string(value.integer());
    case Value::Kind::Double:
        return "double " + workstation::regional::numberText(value.real());
    case Value::Kind::Boolean:
        return value.boolean() ? "True" : "False";
    }
    return {};
}

} // namespace purgeval::engine
