#include "i18n/i18n.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "i18n/catalogue.hpp"

namespace i18n {
namespace {
bool korean = false;
}

void Init() {
  const char* lang = std::getenv("LANG");
  korean = lang && std::strncmp(lang, "ko", 2) == 0;
}

void SetLanguage(std::string_view lang) { korean = lang == "ko"; }

std::string_view CurrentLanguage() { return korean ? "ko" : "en"; }

std::string_view T(std::string_view key) {
  for (const Entry& e : kCatalogue) {
    if (e.key != key) continue;
    if (korean && !e.ko.empty()) return e.ko;
    return e.en;
  }
  return key;
}

const Entry* Entries(size_t* count) {
  *count = std::size(kCatalogue);
  return kCatalogue;
}

}  // namespace i18n
