#include "i18n/i18n.hpp"

#include <cstdlib>

namespace i18n {
namespace {

bool korean = false;

// Two entries under one key would make the second unreachable.
consteval bool keysAreUnique() {
  for (size_t i = 0; i < std::size(kCatalogue); ++i)
    if (indexOf(kCatalogue[i].key) != i) return false;
  return true;
}
static_assert(keysAreUnique(), "a key appears twice in the message catalogue");

std::string_view pick(const Entry& e, std::string_view lang) { return lang == "ko" && !e.ko.empty() ? e.ko : e.en; }

}  // namespace

std::string_view languageFor(const char* lang) {
  // Only the exact lower-case prefix counts; LC_ALL and LC_MESSAGES are not
  // consulted, so the language follows LANG alone.
  return lang && std::string_view(lang).starts_with("ko") ? "ko" : "en";
}

void init() { korean = languageFor(std::getenv("LANG")) == "ko"; }

void setLanguage(std::string_view lang) { korean = lang == "ko"; }

std::string_view currentLanguage() { return korean ? "ko" : "en"; }

std::string_view lookup(std::span<const Entry> entries, std::string_view key, std::string_view lang) {
  for (const Entry& e : entries)
    if (e.key == key) return pick(e, lang);
  return key;
}

std::string T(Key key) { return key.empty() ? std::string() : std::string(pick(key.entry(), currentLanguage())); }

}  // namespace i18n
