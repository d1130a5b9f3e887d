// The checks of the key pair `tarn ssh` signs and of its certificate.
#pragma once

#include <cstdint>

#include "health/finding.hpp"

namespace ssh {

// ~/.ssh/vault-ssh and its .pub are there, the private key is readable by
// its owner only (the client refuses it otherwise), and the two belong
// together, as `ssh-keygen -y` derives the public half.
health::Finding checkKeyPair();

// ~/.ssh/vault-ssh-cert.pub judged by the same test as `tarn ssh --reuse`
// at `now` (seconds since the epoch): it certifies the key, names the
// remote user as a principal, and is valid for a while yet.
health::Finding checkCertificateFile(uint64_t now);

}  // namespace ssh
