// White space as the backup's configuration reader sees it: ASCII white space
// and the Unicode space characters (NEL, NO-BREAK SPACE, the U+2000 range,
// IDEOGRAPHIC SPACE, ...), found by decoding UTF-8. Bytes that are not valid
// UTF-8 are never white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace backup {

// Splits at runs of white space; no empty words.
std::vector<std::string> splitWords(std::string_view s);

// Removes white space at both ends.
std::string_view trimWords(std::string_view s);

}  // namespace backup
