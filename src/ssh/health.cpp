#include "ssh/health.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "ssh/ssh.hpp"

namespace ssh {

using health::text;

namespace {

constexpr const char* kKeyId = "ssh_key";
constexpr const char* kCertId = "ssh_certificate";

// The key's type and base64 blob: the public key without its comment.
std::string keyWords(std::string_view line) {
  auto key = parsePublicKey(line);
  if (!key) return {};
  size_t first = line.find_first_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t start = line.find_first_not_of(" \t", first);
  size_t end = line.find_first_of(" \t\r\n", start);
  return std::string(line.substr(0, first)) + " " +
         std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

health::Finding checkKeyPair() {
  const std::string key = getKeyPath();
  const std::string pub = key + ".pub";
  struct stat st {};
  if (::stat(key.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      // With neither half there, `tarn cert renew` makes the pair.
      struct stat pubSt {};
      const bool pubGone = ::lstat(pub.c_str(), &pubSt) != 0 && errno == ENOENT;
      return health::failed(kKeyId, text("doctor.ssh.key.missing", key),
                            pubGone ? text("doctor.ssh.fix.first_key") : text("doctor.ssh.fix.keygen", key));
    }
    return health::failed(kKeyId, text("doctor.ssh.key.unreadable", key, platform::errnoText(errno)),
                          text("doctor.ssh.fix.keygen", key));
  }
  const unsigned mode = st.st_mode & 07777;
  if ((mode & 077) != 0)
    return health::failed(kKeyId, text("doctor.ssh.key.mode", key, health::modeText(mode)),
                          text("doctor.fix.chmod600", key));
  auto pubText = platform::fs::readFile(pub);
  if (!pubText)
    return health::failed(kKeyId, text("doctor.ssh.key.unreadable", pub, pubText.error()),
                          text("doctor.ssh.fix.keygen", key));
  const std::string stored = keyWords(*pubText);
  if (stored.empty())
    return health::failed(kKeyId, text("doctor.ssh.key.bad_pub", pub), text("doctor.ssh.fix.derive", key, key));
  // An empty passphrase keeps ssh-keygen from asking; a key that has one
  // cannot be compared without it.
  auto r = platform::run(platform::RunSpec{.program = "ssh-keygen",
                                           .args = {"-y", "-P", "", "-f", key},
                                           .in = platform::StreamMode::kNull,
                                           .out = platform::StreamMode::kCollect,
                                           .err = platform::StreamMode::kCollect,
                                           .timeout = health::kProgramTimeout});
  if (!r.ok()) {
    std::string why = health::firstLine(r.err);
    if (why.empty()) why = r.error->message;
    return health::warn(kKeyId, text("doctor.ssh.key.not_compared", key, why),
                        text("doctor.ssh.fix.compare", key, pub));
  }
  if (keyWords(r.out) != stored)
    return health::failed(kKeyId, text("doctor.ssh.key.mismatch", key, pub), text("doctor.ssh.fix.derive", key, key));
  return health::ok(kKeyId, text("doctor.ssh.key.ok", key, pub, health::modeText(mode)));
}

health::Finding checkCertificateFile(uint64_t now) {
  const std::string certPath = getCertPath();
  const std::string pub = getKeyPath() + ".pub";
  const std::string fix = text("doctor.ssh.fix.sign");
  auto certText = platform::fs::readFileIfExists(certPath);
  if (!certText) return health::failed(kCertId, text("doctor.ssh.cert.unreadable", certPath, certText.error()), fix);
  if (!*certText) return health::warn(kCertId, text("doctor.ssh.cert.missing", certPath), fix);
  auto cert = parseCertificate(**certText);
  if (!cert) return health::failed(kCertId, text("doctor.ssh.cert.damaged", certPath, cert.error()), fix);
  auto keyText = platform::fs::readFile(pub);
  auto key = keyText ? parsePublicKey(*keyText) : platform::Result<PublicKey>(platform::fail(keyText.error()));
  if (!key)
    return health::failed(kCertId, text("doctor.ssh.cert.no_key", certPath, pub),
                          text("doctor.ssh.fix.keygen", getKeyPath()));
  const std::string left = cert->validBefore == kForever ? text("doctor.ssh.cert.forever")
                           : cert->validBefore > now ? health::duration(static_cast<int64_t>(cert->validBefore - now))
                                                     : health::duration(0);
  switch (checkCertificate(*cert, *key, kRemoteUser, now)) {
    case CertCheck::kUsable:
      return health::ok(kCertId, text("doctor.ssh.cert.ok", certPath, kRemoteUser, left));
    case CertCheck::kOtherKey:
      return health::failed(kCertId, text("doctor.ssh.cert.other_key", certPath, pub), fix);
    case CertCheck::kNotUser:
      return health::failed(kCertId, text("doctor.ssh.cert.not_user", certPath), fix);
    case CertCheck::kNoPrincipal:
      return health::failed(kCertId, text("doctor.ssh.cert.no_principal", certPath, kRemoteUser), fix);
    case CertCheck::kNotYetValid:
      return health::warn(kCertId, text("doctor.ssh.cert.not_yet", certPath), fix);
    case CertCheck::kExpired:
      return health::warn(kCertId, text("doctor.ssh.cert.expired", certPath), fix);
    case CertCheck::kEndsSoon:
      return health::warn(kCertId, text("doctor.ssh.cert.ends_soon", certPath, left), fix);
  }
  return health::failed(kCertId, text("doctor.ssh.cert.damaged", certPath, ""), fix);
}

}  // namespace ssh
