// The SSH wire encoding of keys (strings, mpints) and the armour around it.
#pragma once

#include <cstdint>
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

std::string base64(std::string_view data);

// "-----BEGIN <label>-----", the Base64 body in lines of `width`, "-----END <label>-----", each line ended.
std::string armour(std::string_view label, std::string_view der, size_t width);

}  // namespace ssh::wire
