// Names typed with combining accents are the same names once composed, and without their
// accents for a match that ignores them.

#include "workstation/Unicode.h"

#include <gtest/gtest.h>

namespace purgeval {
namespace {

TEST(Unicode, ComposedNfc)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::string composed;
    };
    const Case cases[] = {
        {"AcuteAfterLetter", "cmd_Re\u0301cupKelvo", "cmd_RécupKelvo"},
        {"CapitalLetter", "E\u0301TAT", "ÉTAT"},
        {"AlreadyComposedStays", "Médaroque", "Médaroque"},
        {"CedillaAndDiaeresis", "C\u0327a et Noe\u0308l", "Ça et Noël"},
        {"ExtendedA", "Dvor\u030Ca\u0301k", "Dvořák"},
        // The marks in canonical order first: below (220) before above (230), either way typed.
        {"TwoMarksInOrder", "e\u0323\u0302", "\u1EC7"},
        {"TwoMarksReversed", "e\u0302\u0323", "\u1EC7"},
        {"ComposedLetterTakesASecondMark", "\u1EB9\u0302", "\u1EC7"},
        // A second mark of the same class is blocked by the first: it stays a mark.
        {"SecondMarkOfTheSameClassStays", "a\u0301\u0301", "á\u0301"},
        {"MarkWithNoComposite", "q\u0301", "q\u0301"},
        {"OldSpellingOfAMark", "e\u0341", "é"}, // U+0341 is U+0301
        {"OldSpellingOfTwoMarks", "u\u0344", "ǘ"}, // U+0344 is U+0308 U+0301
        {"MarkAtTheStart", "\u0301e", "\u0301e"},
        {"NonLatinLetterLeftAlone", "\u0436\u0301", "\u0436\u0301"},
        {"MalformedBytesKept",
            "a\xFF"
            "e\u0301\xC3",
            "a\xFF"
            "é\xC3"},
        {"Empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workstation::composedNfc(c.text), c.composed);
    }
}

TEST(Unicode, WithoutAccents)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::string bare;
    };
    const Case cases[] = {
        {"Composed", "Récup Données Médaroque", "Recup Donnees Medaroque"},
        {"Decomposed", "Re\u0301cup", "Recup"},
        {"CaseKept", "ÉÇÀ", "ECA"},
        {"TwoMarks", "\u1EC7", "e"},
        {"LettersWithoutDecompositionStay", "Œuvre ø ß", "Œuvre ø ß"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workstation::withoutAccents(c.text), c.bare);
    }
}

} // namespace
} // namespace purgeval
