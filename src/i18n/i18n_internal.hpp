// For i18n and its tests only.
#pragma once

#include <cstddef>
#include <string_view>

namespace i18n {

// The text of the catalogue entry at index in lang ("en" or "ko"), the
// English text when that language has none; empty past the end. What T gives.
std::string_view textAt(size_t index, std::string_view lang);

}  // namespace i18n
