// The two-language message catalogue. Code holds only dotted keys; T gives the
// text in the language chosen once from LANG.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "i18n/catalogue.hpp"

namespace i18n {

// Position of a key in the catalogue; not a constant expression (so a
// compile error where a Key is made) when the catalogue lacks the key.
consteval size_t indexOf(std::string_view key) {
  for (size_t i = 0; i < std::size(kCatalogue); ++i)
    if (kCatalogue[i].key == key) return i;
  throw "no such key in the message catalogue";
}

// A catalogue key, checked while compiling: `Key k = "git.short";` does not
// compile unless the catalogue holds "git.short". The default Key names no
// text at all (an absent long help text, say).
class Key {
 public:
  constexpr Key() = default;
  consteval Key(const char* key) : index_(indexOf(key)) {}  // NOLINT: implicit on purpose

  constexpr bool empty() const { return index_ == kNone; }
  // Only while compiling: a use at run time would put the whole catalogue,
  // a pointer per text, into the executable (see textView).
  consteval const Entry& entry() const { return kCatalogue[index_]; }
  constexpr size_t index() const { return index_; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t index_ = kNone;
};

// Chooses the language from LANG: Korean when its first two bytes are "ko".
void init();
// The text of a key in the current language, the English text when the
// current language has none; empty for the default Key.
std::string T(Key key);
// What T gives, as a view of the catalogue's own bytes: valid for the whole
// run and never copied.
std::string_view textView(Key key);
// textView's text in lang ("en" or "ko") rather than the current language.
std::string_view textView(Key key, std::string_view lang);
std::string_view currentLanguage();
void setLanguage(std::string_view lang);  // "en" or "ko"; for tests

// The language ("en" or "ko") that a LANG value selects; null means unset.
std::string_view languageFor(const char* lang);
// T's rule over any table of entries, for a key known only at run time: the
// key itself when unknown.
std::string_view lookup(std::span<const Entry> entries, std::string_view key, std::string_view lang);

}  // namespace i18n
