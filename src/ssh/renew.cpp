#include "ssh/renew.hpp"

#include <algorithm>

#include "platform/fs.hpp"
#include "ssh/ssh.hpp"

namespace ssh {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The lock taken within the limits, and how long the Vault run may then take.
struct Locked {
  platform::fs::FileLock lock;
  std::optional<milliseconds> signTimeout;
};

platform::Result<Locked> lockCertificate(const RenewLimits& limits) {
  // Without the key pair there is nothing to sign, and perhaps no ~/.ssh
  // for the lock file: that is the error to report.
  if (auto key = platform::fs::readFile(getKeyPath() + ".pub"); !key)
    return platform::fail(key.error().wrap("failed to read public key"));
  const auto start = Clock::now();
  auto lock = platform::fs::FileLock::acquire(getCertPath() + ".lock", limits.total.value_or(kRenewLockWait));
  if (!lock) return platform::fail(lock.error().wrap("failed to lock the certificate"));
  std::optional<milliseconds> signTimeout = limits.signTimeout;
  if (limits.total) {
    // What is left of the whole bound in whole seconds (the lock is nearly
    // always free at once, and the bound then reads as it was set), and never
    // nothing: the run needs a moment.
    auto left = std::chrono::ceil<std::chrono::seconds>(*limits.total - (Clock::now() - start));
    milliseconds leftMs = std::max<milliseconds>(left, std::chrono::seconds(1));
    signTimeout = signTimeout ? std::min(*signTimeout, leftMs) : leftMs;
  }
  return Locked{std::move(*lock), signTimeout};
}

}  // namespace

platform::Result<Renewed> renewCertificate(bool onlyWhenNeeded, RenewLimits limits) {
  auto locked = lockCertificate(limits);
  if (!locked) return platform::fail(locked.error());
  if (onlyWhenNeeded) {
    if (auto cert = usableCertificate(secondsNow())) return Renewed{Renewal::kStillUsable, std::move(*cert)};
  }
  if (auto s = signCertificate(locked->signTimeout); !s) return platform::fail(s.error());
  auto text = platform::fs::readFile(getCertPath());
  if (!text) return platform::fail(text.error());
  auto cert = parseCertificate(*text);
  if (!cert) return platform::fail(cert.error().wrap("Vault signed something that is not a certificate"));
  return Renewed{Renewal::kSigned, std::move(*cert)};
}

platform::Status signUnderLock(RenewLimits limits) {
  auto locked = lockCertificate(limits);
  if (!locked) return platform::fail(locked.error());
  return signCertificate(locked->signTimeout);
}

}  // namespace ssh
