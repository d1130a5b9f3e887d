/*
 * Trims, splits, decodes, escapes and parses text byte by byte, without consulting the locale. The
 * Unicode helpers rest on decodeUTF8: isUTF8 walks a string with it, and charAt uses it so that
 * unicodeFields and trimUnicodeSpace move on by whole characters while spaceAt looks for white
 * space. withoutControls and caretNotation share isControl and the same two-byte test for C1
 * controls, and differ in what they write instead. No state is kept between calls. The trimming
 * functions return views into the caller's text, which must outlive them.
 */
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
    // i equals start only when white space ran up to the end: "a " gives "a" in the first round
    // and nothing in the second.
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  // Only A to Z change. The bytes of a multi-byte UTF-8 character are all 0x80 or above, so they
  // pass through intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// substr cuts the count down to what s holds, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  // The size test has to come first: with a longer suffix the subtraction would wrap around and
  // substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      // The rest after the last separator is a part even when empty, so n separators give n + 1
      // parts. start may equal s.size() here, which substr allows.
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
  // Positions past the end read as 0, which matches none of the sequences below, so a sequence cut
  // short at the end is not taken for white space.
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
  auto decoded = decodeUTF8(s, i);
  return decoded ? decoded->second : 1;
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
    // charAt returns at least 1, so the loop moves on over malformed bytes too, and they become
    // part of the word.
    i += charAt(s, i);
  }
  if (inWord) words.emplace_back(s.substr(start));
  return words;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  // first == s.size() means that no other character than white space was seen yet. end moves only
  // past such characters, so inner blanks stay and trailing ones drop off: " a b " ends with first
  // 1 and end 4, giving "a b".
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

std::optional<std::pair<uint32_t, size_t>> decodeUTF8(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return std::pair<uint32_t, size_t>{c, 1};
  // The lead byte fixes the length. Continuation bytes (0x80 to 0xBF) cannot lead, and 0xC0 and
  // 0xC1 could only start overlong forms, so these get 0.
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || i + len > s.size()) return std::nullopt;
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
  // For 0xC3 0xA9 that leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (d & 0x3F);
  }
  // The smallest code point that needs each length, indexed by len. 0xE0 0x80 0xAF decodes to
  // 0x2F, below 0x800, and is refused as overlong.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair<uint32_t, size_t>{cp, len};
}

bool isUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto decoded = decodeUTF8(s, i);
    if (!decoded) return false;
    i += decoded->second;
  }
  return true;
}

// The parameter is unsigned because a signed char would make the bytes from 0x80 up negative, and
// they would all count as below 0x20.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string withoutControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // U+0080 to U+009F, the C1 controls, written in UTF-8 (0xC2 0x80-0x9F):
    // some terminals obey them as they do their ASCII forms (U+009B is CSI).
    if (c == 0xc2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xe0) == 0x80) {
      // One '?' stands for the pair, so the second byte is skipped as well. The mask 0xe0 lets
      // only 0x80 to 0x9F match: 0xC2 0xA0, the no-break space, is kept.
      out += '?';
      ++i;
      continue;
    }
    out += isControl(c) ? '?' : static_cast<char>(c);
  }
  return out;
}

std::string caretNotation(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xc2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xe0) == 0x80) {
      out += "\\u00";
      appendHex(out, static_cast<unsigned char>(s[++i]), 2);
      continue;
    }
    // A carriage return stays only as part of "\r\n". A lone one would send the cursor back and
    // let the text after it cover the start of the line.
    const bool kept = c == '\n' || c == '\t' || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n');
    if (!isControl(c) || kept) {
      out += static_cast<char>(c);
      continue;
    }
    out += '^';
    // Flipping bit 0x40 gives the caret letter: ESC 0x1B becomes 0x5B '[', and DEL 0x7F becomes
    // 0x3F '?'.
    out += static_cast<char>(c ^ 0x40);
  }
  return out;
}

std::optional<unsigned char> firstControl(std::string_view s) {
  for (unsigned char c : s)
    if (isControl(c)) return c;
  return std::nullopt;
}

std::string_view controlRefusal(unsigned char c) {
  switch (c) {
    case '\n':
      return "must not contain a line break";
    case '\r':
      return "must not contain a carriage return";
    case '\0':
      return "must not contain a NUL byte";
    default:
      return "must not contain a control character";
  }
}

std::optional<uint64_t> parseDecimal(std::string_view s, uint64_t max) {
  // Without this test an empty text would skip the loop and come back as 0.
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (n > (max - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

void appendHex(std::string& out, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Goes from the highest digit down, so 0x7 with two digits gives "07". Bits above the requested
  // digits are dropped, and digits must not exceed 8, the width of v.
  for (int d = digits - 1; d >= 0; --d) out += kHex[(v >> (4 * d)) & 0xF];
}

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace platform
