// Small text helpers shared across modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Removes ASCII white space (space, \t, \n, \v, \f, \r) at both ends.
std::string_view trimSpace(std::string_view s);
// Splits at runs of ASCII white space; no empty words.
std::vector<std::string> fields(std::string_view s);
std::string toLower(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, char sep);

// The same for Unicode white space as well: the ASCII white space above and the
// Unicode space characters (NEL, NO-BREAK SPACE, the U+2000 range, IDEOGRAPHIC
// SPACE, ...), found by decoding UTF-8. Bytes that are not valid UTF-8 are
// never white space. Used where people type answers.
std::vector<std::string> unicodeFields(std::string_view s);
std::string_view trimUnicodeSpace(std::string_view s);

// The code point starting at s[i] and its length in bytes; nothing for a byte
// that does not start a well-formed UTF-8 sequence (overlong forms, surrogates
// and values above U+10FFFF included). i must be below s.size().
std::optional<std::pair<uint32_t, size_t>> decodeUTF8(std::string_view s, size_t i);
bool isUTF8(std::string_view s);

// ASCII control characters: the bytes below 0x20, and DEL (0x7f).
bool isControl(unsigned char c);
// s made safe to show on a terminal: each ASCII control character, and each
// C1 control written in UTF-8 (U+0080 to U+009F), as one '?'.
std::string withoutControls(std::string_view s);
// s made safe to show on a terminal with its lines kept, for a text the user
// reads through (a diff of a file): line ends ("\n", "\r\n") and tabs stay;
// each other ASCII control character is shown in caret notation ("^[" for
// ESC, "^M" for a lone carriage return, "^?" for DEL), each C1 control as
// "\u0080" to "\u009f".
std::string caretNotation(std::string_view s);
// The first ASCII control character in s; nothing when there is none.
std::optional<unsigned char> firstControl(std::string_view s);
// Why a value holding the control character c is refused: "must not contain"
// a line break, a carriage return, a NUL byte, else a control character.
std::string_view controlRefusal(unsigned char c);

// s as a decimal number: one or more ASCII digits, no sign and no blanks, at
// most `max`; nothing for any other text or a larger value.
std::optional<uint64_t> parseDecimal(std::string_view s, uint64_t max);

// Appends v as exactly `digits` lower-case hexadecimal digits.
void appendHex(std::string& out, uint32_t v, int digits);

// "<'text'>" for a POSIX shell: single quotes, each ' written as '\''.
std::string shellQuote(std::string_view text);

}  // namespace platform
