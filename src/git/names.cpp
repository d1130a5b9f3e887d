#include "git/names.hpp"

#include "platform/format.hpp"

namespace git {

namespace {

// A name becomes one path segment in Vault, part of a file name in ~/.ssh and
// part of the IdentityFile line of a host block. So it holds only what all
// three carry as written: ASCII letters and digits, '.', '-', '_', and
// non-ASCII bytes (letters of other scripts, in UTF-8); it begins with a
// letter, a digit, '_' or a non-ASCII byte, never with '-' (an option) or
// '.' (a hidden file, ".."). Blanks, quotes, '#', '%', '$', '/', '\\',
// wildcards and control characters are all refused.
bool isSafeSegment(const std::string& name) {
  if (name.empty() || name.front() == '-' || name.front() == '.') return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

platform::Status validateProfileName(const std::string& name) {
  if (!isSafeSegment(name)) return platform::fail(platform::formatf("invalid profile name %q", name));
  return {};
}

platform::Status validateProviderName(const std::string& name) {
  if (!isSafeSegment(name)) return platform::fail(platform::formatf("invalid provider name %q", name));
  return {};
}

}  // namespace git
