// The key pair ~/.ssh/vault-ssh that certificates are signed for, made on
// first use so that a new machine needs no ssh-keygen step.
#pragma once

#include "platform/error.hpp"

namespace ssh {

enum class KeyPairState {
  kPresent,  // either half already exists: nothing was touched
  kCreated,  // neither existed; a new ed25519 pair is in place
};

// When neither getKeyPath() nor its ".pub" exists, writes a new ed25519 pair:
// the private key with mode 0600, then the public key (mode 0644) last, so
// that the public key's presence means the pair is whole. ~/.ssh is made
// (0700) when missing. An existing half is never replaced.
platform::Result<KeyPairState> ensureKeyPair();

}  // namespace ssh
