#include "ssh/wire.hpp"

#include <openssl/evp.h>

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
  if (!magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80)) v += '\0';
  v += magnitude;
  string(v);
}

std::string base64(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string armour(std::string_view label, std::string_view der, size_t width) {
  std::string body = base64(der);
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  for (size_t i = 0; i < body.size(); i += width) out += body.substr(i, width) + "\n";
  out += "-----END " + std::string(label) + "-----\n";
  return out;
}

}  // namespace ssh::wire
