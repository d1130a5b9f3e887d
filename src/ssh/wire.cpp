/*
 * Encodes and decodes SSH binary fields and Base64 text. Writer appends to one buffer, where
 * string and mpint put a length from u32 before the bytes. Reader's integer and string reads all
 * go through take, which alone advances the unread view and records a failure. armour builds on
 * base64, and unbase64 accepts only what base64 could have written.
 */
#include "ssh/wire.hpp"

namespace ssh::wire {

void Writer::u32(uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) buf_ += static_cast<char>((v >> shift) & 0xff);
}

void Writer::string(std::string_view s) {
  u32(static_cast<uint32_t>(s.size()));
  buf_ += s;
}

void Writer::mpint(std::string_view magnitude) {
  while (!magnitude.empty() && magnitude.front() == '\0') magnitude.remove_prefix(1);
  std::string v;
  // An mpint is signed, so a set top bit would read as negative: magnitude 80 goes out as length 2
  // and bytes 00 80. Zero has lost its bytes by now and goes out as length 0.
  if (!magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80)) v += '\0';
  v += magnitude;
  string(v);
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of one Base64 character, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool Reader::take(size_t n, std::string_view& out) {
  // Testing ok_ first makes a failure permanent. A failed take leaves both out and rest_
  // unchanged.
  if (!ok_ || rest_.size() < n) {
    ok_ = false;
    return false;
  }
  out = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return true;
}

bool Reader::u32(uint32_t& v) {
  std::string_view b;
  if (!take(4, b)) return false;
  v = 0;
  // Where char is signed, a byte such as 0xff would be sign-extended without this cast and
  // overwrite the bytes already shifted up.
  for (char c : b) v = v << 8 | static_cast<unsigned char>(c);
  return true;
}

bool Reader::u64(uint64_t& v) {
  std::string_view b;
  if (!take(8, b)) return false;
  v = 0;
  for (char c : b) v = v << 8 | static_cast<unsigned char>(c);
  return true;
}

bool Reader::string(std::string_view& s) {
  uint32_t n = 0;
  // The length stays consumed when the body is too short, but the failed state stops later reads
  // from starting in the middle.
  return u32(n) && take(n, s);
}

std::string base64(std::string_view data) {
  std::string out;
  // Each started group of three bytes gives four characters, so 4 bytes reserve 4 * (6 / 3) = 8.
  out.reserve(4 * ((data.size() + 2) / 3));
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 0x3f];
  }
  if (size_t rest = data.size() - i; rest > 0) {
    // The absent bytes count as zero. "f" is 0x66, so v is 0x660000, the first two sextets are 25
    // and 32, and the result is "Zg==".
    uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(v >> 18) & 0x3f];
    out += kAlphabet[(v >> 12) & 0x3f];
    out += rest == 2 ? kAlphabet[(v >> 6) & 0x3f] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding only at the very end: "xx==" or "xxx=".
    const size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Padding counts as zero bits. An '=' in any other place reaches sextet, gets -1 and refuses
      // the text, as in "Zg=a".
      int x = k < 4 - pad ? sextet(text[i + k]) : 0;
      if (x < 0) return std::nullopt;
      v = v << 6 | static_cast<uint32_t>(x);
    }
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>(v >> 8 & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
    // The bits that no byte holds must be zero, so that one text means one value.
    if ((pad == 2 && (v & 0xffff) != 0) || (pad == 1 && (v & 0xff) != 0)) return std::nullopt;
  }
  return out;
}

std::string armour(std::string_view label, std::string_view der, size_t width) {
  std::string body = base64(der);
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  // The width must be above zero, or i would never advance. The last line may be shorter, and an
  // empty body gives no line.
  for (size_t i = 0; i < body.size(); i += width) out += body.substr(i, width) + "\n";
  out += "-----END " + std::string(label) + "-----\n";
  return out;
}

}  // namespace ssh::wire
