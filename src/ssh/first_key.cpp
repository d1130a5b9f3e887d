#include "ssh/first_key.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.hpp"
#include "ssh/keygen.hpp"
#include "ssh/ssh.hpp"

namespace ssh {
namespace {

// Absent for certain; a failed look-up is an error, never "absent".
platform::Result<bool> absent(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return false;
  if (errno == ENOENT) return true;
  return platform::fail(platform::pathError("lstat", path, errno));
}

}  // namespace

platform::Result<KeyPairState> ensureKeyPair() {
  const std::string key = getKeyPath();
  const std::string pub = key + ".pub";
  for (const std::string* path : {&key, &pub}) {
    auto gone = absent(*path);
    if (!gone) return platform::fail(gone.error());
    if (!*gone) return KeyPairState::kPresent;
  }
  auto pair = generateED25519();
  if (!pair) return platform::fail(pair.error());
  const std::string dir = key.substr(0, key.rfind('/'));
  if (auto made = platform::fs::mkdirAll(dir, 0700); !made) return platform::fail(made.error());
  if (auto s = platform::fs::replacePrivateFile(key, pair->privateKey); !s) return platform::fail(s.error());
  if (auto s = platform::fs::replaceFile(pub, pair->publicKey, 0644); !s) return platform::fail(s.error());
  return KeyPairState::kCreated;
}

}  // namespace ssh
