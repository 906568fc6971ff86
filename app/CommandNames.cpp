/*
 * Matches a given name against the control names and captions of commandTable(). commandsNamed
 * takes an exact control name first, then names equal once folded; nearestCommands ranks the
 * merely close ones by edit distance. Both return pointers into the table, which is static, so the
 * caller frees nothing.
 */
#include "app/CommandNames.h"

#include "workstation/Unicode.h"
#include "workstation/WindowsPath.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace purgeval::app {

namespace {

// The form compared: composed, then without accents and case folded.
std::u32string folded(std::string_view name)
{
    std::string text =
        workstation::foldCase(workstation::withoutAccents(workstation::composedNfc(name)));
    std::u32string chars;
    // decodeUtf8 moves i past the character it reads, hence no step here; editDistance then counts
    // characters, not bytes.
    for (std::size_t i = 0; i < text.size();)
        chars += workstation::decodeUtf8(text, i);
    return chars;
}

// Levenshtein's distance: the fewest characters inserted, removed or replaced.
std::size_t editDistance(const std::u32string &a, const std::u32string &b)
{
    // One row is enough: row[j] holds the distance from the characters of a read so far to the
    // first j of b. From "ab" to "b" it goes 0 1, then 1 1, then 2 1: one removal.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Kept before it is overwritten: it is the next column's diagonal.
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::vector<const job::Command *> commandsNamed(std::string_view name)
{
    const std::string composed = workstation::composedNfc(name);
    if (const job::Command *exact = findCommand(composed))
        return {exact};
    const std::u32string wanted = folded(composed);
    std::vector<const job::Command *> found;
    for (const job::Command &command : commandTable())
        if (folded(command.controlName) == wanted || folded(command.caption) == wanted)
            found.push_back(&command);
    return found;
}

std::vector<const job::Command *> nearestCommands(std::string_view name)
{
    const std::u32string wanted = folded(name);
    // A few slips in a long name; in a short one, one or two.
    const std::size_t near = std::max<std::size_t>(2, wanted.size() / 3);
    std::vector<std::pair<std::size_t, const job::Command *>> ranked;
    for (const job::Command &command : commandTable()) {
        // One more than near stands for too far: unless a spelling betters it, the command is left
        // out.
        std::size_t best = near + 1;
        for (std::string_view spelling : {command.controlName, command.caption}) {
            std::u32string candidate = folded(spelling);
            best = std::min(best, editDistance(wanted, candidate));
            // "kelvo" for "cmd_RécupKelvo": a part of the name, long enough to mean something.
            bool part = wanted.size() >= 4
                && (candidate.find(wanted) != std::u32string::npos
                    || wanted.find(candidate) != std::u32string::npos);
            // Kept in the list, but ranked no better than the farthest slip allowed.
            if (part)
                best = std::min(best, near);
        }
        if (best <= near)
            ranked.emplace_back(best, &command);
    }
    // Stable, so that equal distances stay in table order.
    std::stable_sort(ranked.begin(), ranked.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<const job::Command *> nearest;
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i)
        nearest.push_back(ranked[i].second);
    return nearest;
}

} // namespace purgeval::app
