#include "ssh/renew.hpp"

#include "platform/fs.hpp"
#include "ssh/ssh.hpp"

namespace ssh {

platform::Result<Renewed> renewCertificate(bool onlyWhenNeeded, std::optional<std::chrono::milliseconds> signTimeout) {
  // Without the key pair there is nothing to sign, and perhaps no ~/.ssh
  // for the lock file: that is the error to report.
  if (auto key = platform::fs::readFile(getKeyPath() + ".pub"); !key)
    return platform::fail(key.error().wrap("failed to read public key"));
  auto lock = platform::fs::FileLock::acquire(getCertPath() + ".lock", kRenewLockWait);
  if (!lock) return platform::fail(lock.error().wrap("failed to lock the certificate"));
  if (onlyWhenNeeded) {
    if (auto cert = usableCertificate(secondsNow())) return Renewed{Renewal::kStillUsable, std::move(*cert)};
  }
  if (auto s = signCertificate(signTimeout); !s) return platform::fail(s.error());
  auto text = platform::fs::readFile(getCertPath());
  if (!text) return platform::fail(text.error());
  auto cert = parseCertificate(*text);
  if (!cert) return platform::fail(cert.error().wrap("Vault signed something that is not a certificate"));
  return Renewed{Renewal::kSigned, std::move(*cert)};
}

}  // namespace ssh
