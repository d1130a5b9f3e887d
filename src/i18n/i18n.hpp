// The two-language message catalogue. Code holds only dotted keys; T gives the
// text in the language chosen once from LANG.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace i18n {

// One catalogue entry. An empty text stands for a language the entry lacks.
struct Entry {
  std::string_view key;
  std::string_view en;
  std::string_view ko;
};

// Chooses the language from LANG: Korean when its first two bytes are "ko".
void init();
// The text of a key in the current language; the key itself when unknown, the
// English text when the current language has none.
std::string_view T(std::string_view key);
std::string_view currentLanguage();
void setLanguage(std::string_view lang);  // "en" or "ko"; for tests

// The language ("en" or "ko") that a LANG value selects; null means unset.
std::string_view languageFor(const char* lang);
// T's rule over any table of entries, for the given language.
std::string_view lookup(std::span<const Entry> entries, std::string_view key, std::string_view lang);

// The whole catalogue, for tests.
const Entry* entries(size_t* count);

}  // namespace i18n
