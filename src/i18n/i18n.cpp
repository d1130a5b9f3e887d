#include "i18n/i18n.hpp"

#include <cstdlib>

#include "i18n/catalogue.hpp"

namespace i18n {
namespace {
bool korean = false;
}

std::string_view languageFor(const char* lang) {
  // Only the exact lower-case prefix counts; LC_ALL and LC_MESSAGES are not
  // consulted, so the language follows LANG alone.
  return lang && std::string_view(lang).starts_with("ko") ? "ko" : "en";
}

void init() { korean = languageFor(std::getenv("LANG")) == "ko"; }

void setLanguage(std::string_view lang) { korean = lang == "ko"; }

std::string_view currentLanguage() { return korean ? "ko" : "en"; }

std::string_view lookup(std::span<const Entry> entries, std::string_view key, std::string_view lang) {
  for (const Entry& e : entries) {
    if (e.key != key) continue;
    if (lang == "ko" && !e.ko.empty()) return e.ko;
    return e.en;
  }
  return key;
}

std::string_view T(std::string_view key) { return lookup(kCatalogue, key, currentLanguage()); }

const Entry* entries(size_t* count) {
  *count = std::size(kCatalogue);
  return kCatalogue;
}

}  // namespace i18n
