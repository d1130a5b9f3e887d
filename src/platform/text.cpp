#include "platform/text.hpp"

#include <cstdint>

namespace platform {
namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

namespace {

// Length of the white-space character starting at s[i], 0 when there is none.
// Every Unicode white-space character is one of these byte sequences, and a
// valid sequence can only start where the previous character ended, so a
// byte-wise match at a character boundary is a proper decode.
size_t spaceAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) -> uint8_t { return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : 0; };
  uint8_t c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    uint8_t d = b(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000..200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the character starting at s[i]: a valid UTF-8 sequence, or one
// byte for anything that is not one.
size_t charAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) -> uint8_t { return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : 0; };
  auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
  uint8_t c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    uint8_t lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;  // no overlongs, no surrogates
    return (b(1) >= lo && b(1) <= hi && cont(2)) ? 3 : 1;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    uint8_t lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return (b(1) >= lo && b(1) <= hi && cont(2) && cont(3)) ? 4 : 1;
  }
  return 1;
}

}  // namespace

std::vector<std::string> unicodeFields(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0, start = 0;
  bool inWord = false;
  while (i < s.size()) {
    if (size_t n = spaceAt(s, i)) {
      if (inWord) words.emplace_back(s.substr(start, i - start));
      inWord = false;
      i += n;
      continue;
    }
    if (!inWord) start = i;
    inWord = true;
    i += charAt(s, i);
  }
  if (inWord) words.emplace_back(s.substr(start));
  return words;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  size_t i = 0, first = s.size(), end = 0;
  while (i < s.size()) {
    if (size_t n = spaceAt(s, i)) {
      i += n;
      continue;
    }
    if (first == s.size()) first = i;
    i += charAt(s, i);
    end = i;
  }
  return first == s.size() ? std::string_view() : s.substr(first, end - first);
}

}  // namespace platform
