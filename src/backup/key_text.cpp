#include "backup/key_text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "ssh/wire.hpp"

namespace backup {
namespace {

constexpr std::string_view kPrivateLabels[] = {"OPENSSH PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY",
                                               "DSA PRIVATE KEY",     "PRIVATE KEY",     "ENCRYPTED PRIVATE KEY"};

constexpr std::string_view kPublicTypes[] = {
    "ssh-ed25519",
    "ssh-rsa",
    "ssh-dss",
    "ecdsa-sha2-nistp256",
    "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521",
    "sk-ssh-ed25519@openssh.com",
    "sk-ecdsa-sha2-nistp256@openssh.com",
    "ssh-ed25519-cert-v01@openssh.com",
    "ssh-rsa-cert-v01@openssh.com",
    "ssh-dss-cert-v01@openssh.com",
    "ecdsa-sha2-nistp256-cert-v01@openssh.com",
    "ecdsa-sha2-nistp384-cert-v01@openssh.com",
    "ecdsa-sha2-nistp521-cert-v01@openssh.com",
    "sk-ssh-ed25519-cert-v01@openssh.com",
    "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com",
};

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

bool isBase64Line(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line)
    if (!isBase64Char(c)) return false;
  return true;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

bool isPrivateKeyText(std::string_view text) {
  auto lines = linesOf(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() < 3) return false;
  for (auto label : kPrivateLabels) {
    if (lines.front() != "-----BEGIN " + std::string(label) + "-----") continue;
    if (lines.back() != "-----END " + std::string(label) + "-----") return false;
    size_t i = 1;
    const size_t end = lines.size() - 1;
    // The legacy PEM encryption headers, then an empty line.
    if (label != "OPENSSH PRIVATE KEY" && platform::startsWith(lines[i], "Proc-Type:")) {
      while (i < end && !lines[i].empty()) {
        if (lines[i].find(':') == std::string_view::npos) return false;
        ++i;
      }
      if (i == end) return false;
      ++i;
    }
    if (i == end) return false;
    for (; i < end; ++i)
      if (!isBase64Line(lines[i])) return false;
    return true;
  }
  return false;
}

bool isPublicKeyLine(std::string_view text) {
  if (platform::endsWith(text, "\n")) text.remove_suffix(1);
  if (platform::endsWith(text, "\r")) text.remove_suffix(1);
  if (text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos) return false;
  size_t typeEnd = text.find_first_of(" \t");
  if (typeEnd == std::string_view::npos) return false;
  std::string_view type = text.substr(0, typeEnd);
  bool known = false;
  for (auto t : kPublicTypes) known = known || t == type;
  if (!known) return false;
  std::string_view rest = text.substr(typeEnd);
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  std::string_view blob = rest.substr(0, rest.find_first_of(" \t"));
  auto decoded = ssh::wire::unbase64(blob);
  if (!decoded || decoded->size() < 4) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(decoded->data());
  size_t length = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | size_t(b[3]);
  return length == type.size() && decoded->size() >= 4 + length && decoded->compare(4, length, type) == 0;
}

}  // namespace backup
