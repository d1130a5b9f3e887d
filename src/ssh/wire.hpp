// The SSH wire encoding of keys (strings, mpints) and the armour around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ssh::wire {

// Appends big-endian integers and length-prefixed strings to a buffer.
class Writer {
 public:
  void u32(uint32_t v);
  void string(std::string_view s);
  // A non-negative integer from its big-endian magnitude: leading zero bytes
  // dropped, a zero byte added when the top bit is set.
  void mpint(std::string_view magnitude);
  void raw(std::string_view s) { buf_ += s; }
  const std::string& bytes() const { return buf_; }

 private:
  std::string buf_;
};

// Reads big-endian integers and length-prefixed strings from a buffer it
// does not own. A read past the end fails and leaves the reader failed: every
// later read fails too, so a caller may check once after a run of reads.
class Reader {
 public:
  explicit Reader(std::string_view data) : rest_(data) {}

  bool u32(uint32_t& v);
  bool u64(uint64_t& v);
  // The string's bytes, a view into the buffer.
  bool string(std::string_view& s);
  bool ok() const { return ok_; }
  // Everything read, nothing failed and nothing left over.
  bool done() const { return ok_ && rest_.empty(); }
  // What has not been read yet.
  std::string_view rest() const { return rest_; }

 private:
  bool take(size_t n, std::string_view& out);

  std::string_view rest_;
  bool ok_ = true;
};

std::string base64(std::string_view data);
// The bytes of standard Base64 with its padding, as base64() writes it; nothing
// for any other text (a character outside the alphabet, missing or misplaced
// padding, non-zero bits left over in the last character).
std::optional<std::string> unbase64(std::string_view text);

// "-----BEGIN <label>-----", the Base64 body in lines of `width`, "-----END <label>-----", each line ended.
std::string armour(std::string_view label, std::string_view der, size_t width);

}  // namespace ssh::wire
