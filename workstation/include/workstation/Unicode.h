#pragma once

// Names as a user types them and as they are compared: UTF-8 decoded and encoded once for every
// layer, Unicode's canonical composition (NFC) for Latin letters with combining accents, and a
// form without accents. Some keyboards, input methods and file systems (macOS's, a share mounted
// from one) give "é" as "e" followed by U+0301: the same name on screen, other bytes.
//
// The composition knows the Latin letters of U+00C0 to U+024F and U+1E00 to U+1EFF with the
// combining marks U+0300 to U+036F (every French, Western and Central European and Vietnamese
// letter); other characters are left as they stand, and so is a malformed byte.

#include <string>
#include <string_view>

namespace purgeval::workstation {

// Decodes the character at text[i] and moves i past it. A malformed byte is its own character,
// 0xDC00 plus the byte (a lone surrogate: it matches no real letter and is encoded back as the
// byte itself).
char32_t decodeUtf8(std::string_view text, std::size_t &i);
// Appends c as UTF-8 (a malformed byte as decodeUtf8 gave it, as that byte).
void appendUtf8(char32_t c, std::string &out);

// The canonical composition of text: "e" U+0301 gives "é"; marks are put in their canonical
// order first, so that "e" U+0302 U+0323 and "e" U+0323 U+0302 both give "ệ".
std::string composedNfc(std::string_view text);

// text with its letters' accents removed ("Récup" gives "Recup", "Médaroque" in either form
// gives "Medaroque"); case is kept.
std::string withoutAccents(std::string_view text);

} // namespace purgeval::workstation
