#include "i18n/i18n.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "i18n/i18n_internal.hpp"

namespace i18n {
namespace {

bool korean = false;

// Two entries under one key would make the second unreachable. Sorted
// first, so that the check stays well within a compiler's limit on the steps
// of a constant evaluation however long the catalogue grows.
consteval bool keysAreUnique() {
  std::array<std::string_view, std::size(kCatalogue)> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = kCatalogue[i].key;
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}
static_assert(keysAreUnique(), "a key appears twice in the message catalogue");

std::string_view pick(const Entry& e, std::string_view lang) { return lang == "ko" && !e.ko.empty() ? e.ko : e.en; }

// The texts as T hands them out, packed while compiling into one array of
// bytes and a table of offsets. A table of pointers (the catalogue itself)
// would need a relocation per pointer, written at every start into pages that
// then stay private to the process; offsets need none, and the keys, which
// only the compiler reads, are left out.
struct Span {
  uint32_t offset = 0;
  uint32_t size = 0;
};

consteval size_t packedBytes() {
  size_t n = 0;
  for (const Entry& e : kCatalogue) n += e.en.size() + e.ko.size();
  return n;
}

struct Packed {
  std::array<char, packedBytes()> bytes{};
  std::array<Span, std::size(kCatalogue)> en{};
  std::array<Span, std::size(kCatalogue)> ko{};
};

consteval Packed pack() {
  Packed p;
  size_t at = 0;
  auto put = [&](std::string_view text) {
    Span s{static_cast<uint32_t>(at), static_cast<uint32_t>(text.size())};
    for (char c : text) p.bytes[at++] = c;
    return s;
  };
  for (size_t i = 0; i < std::size(kCatalogue); ++i) {
    p.en[i] = put(kCatalogue[i].en);
    p.ko[i] = put(kCatalogue[i].ko);
  }
  return p;
}

constexpr Packed kPacked = pack();

constexpr std::string_view textOf(Span s) { return {kPacked.bytes.data() + s.offset, s.size}; }

consteval bool packedAsTheCatalogue() {
  for (size_t i = 0; i < std::size(kCatalogue); ++i)
    if (textOf(kPacked.en[i]) != kCatalogue[i].en || textOf(kPacked.ko[i]) != kCatalogue[i].ko) return false;
  return true;
}
static_assert(packedAsTheCatalogue(), "the packed texts differ from the message catalogue");

}  // namespace

std::string_view textAt(size_t index, std::string_view lang) {
  if (index >= std::size(kCatalogue)) return {};
  std::string_view ko = textOf(kPacked.ko[index]);
  return lang == "ko" && !ko.empty() ? ko : textOf(kPacked.en[index]);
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
  for (const Entry& e : entries)
    if (e.key == key) return pick(e, lang);
  return key;
}

std::string_view textView(Key key) { return textView(key, currentLanguage()); }

std::string_view textView(Key key, std::string_view lang) {
  return key.empty() ? std::string_view() : textAt(key.index(), lang);
}

std::string T(Key key) { return std::string(textView(key)); }

}  // namespace i18n
