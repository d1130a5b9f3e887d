// Small text helpers shared across modules.
#pragma once

#include <string>
#include <string_view>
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

}  // namespace platform
