// Renewing the certificate at getCertPath() so that runs side by side (two
// ssh connections an rsync or a parallel scp opens at once, each running
// `tarn cert ensure`, or `tarn ssh` beside them) sign once between them and
// never write the file at the same time: signing happens under a lock on
// "<certificate>.lock", and whoever gets the lock second finds the fresh
// certificate and signs nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/error.hpp"
#include "ssh/cert.hpp"

namespace ssh {

// How long a run waits for another one's signing.
inline constexpr auto kRenewLockWait = std::chrono::seconds(60);

// How long a run with a certificate at hand that still logs in waits for
// Vault (the lock included) before it carries on with that certificate.
inline constexpr auto kSignBoundWithCertificate = std::chrono::seconds(10);

enum class Renewal {
  kStillUsable,  // the certificate passed the reuse test: nothing signed
  kSigned,
};

struct Renewed {
  Renewal renewal = Renewal::kSigned;
  Certificate cert;  // the certificate now in place
};

// How long a renewal may take. `signTimeout`: the Vault run alone (nothing:
// the client's own bound). `total`: the wait for the lock and the Vault run
// together (nothing: kRenewLockWait for the lock, then `signTimeout`).
struct RenewLimits {
  std::optional<std::chrono::milliseconds> signTimeout;
  std::optional<std::chrono::milliseconds> total;
};

// Under the lock: signs with signCertificate, then reads back what was
// written. With `onlyWhenNeeded`, the certificate is first tested again
// (another run may just have renewed it) and kept when usableCertificate
// accepts it.
platform::Result<Renewed> renewCertificate(bool onlyWhenNeeded, RenewLimits limits = {});

// Under the same lock: signCertificate, and nothing read back (`tarn ssh`
// connects with whatever Vault signed, as it always has).
platform::Status signUnderLock(RenewLimits limits = {});

}  // namespace ssh
