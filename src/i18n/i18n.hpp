// The two-language message catalogue. Code holds only dotted keys; T gives the
// text in the language chosen once from LANG.
#pragma once

#include <string>
#include <string_view>

namespace i18n {

struct Entry {
  std::string_view key;
  std::string_view en;
  std::string_view ko;
};

// Chooses the language from LANG: Korean when its first two bytes are "ko".
void Init();
// The text of a key in the current language; the key itself when unknown, the
// English text when the current language has none.
std::string_view T(std::string_view key);
std::string_view CurrentLanguage();
void SetLanguage(std::string_view lang);  // "en" or "ko"; for tests

// The whole catalogue, for tests.
const Entry* Entries(size_t* count);

}  // namespace i18n
