// Renewing the certificate at getCertPath() so that runs side by side (two
// ssh connections an rsync or a parallel scp opens at once, each running
// `tarn cert ensure`) sign once between them: signing happens under a lock
// on "<certificate>.lock", and whoever gets the lock second finds the fresh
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

enum class Renewal {
  kStillUsable,  // the certificate passed the reuse test: nothing signed
  kSigned,
};

struct Renewed {
  Renewal renewal = Renewal::kSigned;
  Certificate cert;  // the certificate now in place
};

// Under the lock: signs with signCertificate, then reads back what was
// written. With `onlyWhenNeeded`, the certificate is first tested again
// (another run may just have renewed it) and kept when usableCertificate
// accepts it. `signTimeout`: how long the Vault run may take.
platform::Result<Renewed> renewCertificate(bool onlyWhenNeeded,
                                           std::optional<std::chrono::milliseconds> signTimeout = std::nullopt);

}  // namespace ssh
