#pragma once

// A field value or a VB-like variant: empty (a conversion that met no number), Null (the
// engine's "no value", distinct from "" and " "), text (UTF-8), whole number, decimal or
// Boolean. Reading a field gives Null, text, whole number, decimal or Boolean; the empty value
// exists only in the program and is written as Null.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace purgeval::engine {

struct NullTag
{
    bool operator==(const NullTag &) const = default;
};

class Value
{
public:
    enum class Kind { Empty, Null, Text, Integer, Double, Boolean };

    Value() = default;
    Value(const char *text) : m_v(std::string(text)) { }
    Value(std::string text) : m_v(std::move(text)) { }
    Value(int number) : m_v(std::int64_t(number)) { }
    Value(std::int64_t number) : m_v(number) { }
    Value(double number) : m_v(number) { }
    Value(bool flag) : m_v(flag) { }
    static Value null() { return Value(NullTag {}); }

    // Makes the value this text, in the storage of the text it holds, if any.
    void assignText(const char *text, std::size_t size)
    {
        if (auto *held = std::get_if<std::string>(&m_v))
            held->assign(text, size);
        else
            m_v.emplace<std::string>(text, size);
    }

    Kind kind() const { return Kind(m_v.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isText() const { return kind() == Kind::Text; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Double; }

    // Accessors for a value known to be of that kind (asserted).
    const std::string &text() const;
    std::int64_t integer() const;
    double real() const; // a whole number or a decimal, as a double
    bool boolean() const;

    // The number the value holds, as VB's IsNumeric and arithmetic read it: a number as it is,
    // a Boolean as -1 or 0, a text that reads as a number under the regional settings; nothing
    // for any other text, Null and the empty value.
    std::optional<double> number() const;

    // The text the practice software would show: text as it is, a number as VB's CStr gives
    // it under the regional settings, a Boolean "Vrai"/"Faux", empty and Null "".
    std::string toText() const;

    bool operator==(const Value &other) const = default;

private:
    explicit Value(NullTag tag) : m_v(tag) { }

    std::variant<std::monostate, NullTag, std::string, std::int64_t, double, bool> m_v;
};

// For test failure messages.
std::string describe(const Value &value);

} // namespace purgeval::engine
