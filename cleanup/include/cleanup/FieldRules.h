#pragma once

// The field rules of the null cleanup, kept as data: for each swept table, the fields the
// practice software expects to find filled, in the order the sweep tests them, each with its
// default and its test. A field the table has but its list does not name is never read or
// written.
//
// A default is a text ("", " ", or digits) or the yes/no value false. It is written as text
// even into a number column; the engine converts it to the column's kind, and a column that
// refuses it (the empty text into a number column, or into a text column that does not take
// zero-length text) stops the cleanup there.

#include "engine/Value.h"

#include <span>
#include <string_view>

namespace purgeval::cleanup {

enum class Test {
    Null, // the value is Null
    NullOrEmptyText // Null, or the empty text (Complet2 alone)
};

// Marks the yes/no default false in a rule list.
struct FalseDefault
{
};
inline constexpr FalseDefault kFalse;

struct FieldRule
{
    constexpr FieldRule(std::string_view name, std::string_view text, Test how = Test::Null)
        : field(name), defaultText(text), test(how)
    {
    }
    constexpr FieldRule(std::string_view name, FalseDefault) : field(name), defaultIsFalse(true) { }

    std::string_view field;
    std::string_view defaultText;
    bool defaultIsFalse = false;
    Test test = Test::Null;

    // The default as it is written: the text, or false.
    engine::Value defaultValue() const;
};

struct TableRules
{
    std::string_view file; // in the data folder
    std::string_view table; // opened by its name
    std::span<const FieldRule> rules;
};

// One list per swept table.
extern const TableRules kActesRules;
extern const TableRules kComptesRules;
extern const TableRules kFisoinRules;
extern const TableRules kRecetteRules;
extern const TableRules kCabinetRules;
extern const TableRules kPraticienRules;
extern const TableRules kPatientRules;

} // namespace purgeval::cleanup
