// What a profile stores, as a user may see it: every field but the secrets
// themselves. A private key, a public key's body and a PAT are never part of
// a summary; only whether they are set, and a public key's fingerprint.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/profile.hpp"
#include "platform/error.hpp"

namespace git {

struct ProviderSummary {
  std::string provider;
  std::string userName;
  std::string userEmail;
  std::string alias;    // ssh_host: the Host line of the SSH block
  std::string host;     // ssh_hostname, the alias when empty
  std::string login;    // ssh_user, "git" when empty
  std::string keyType;  // ssh_key_type, else the type ssh-keygen reads from the public key; empty when unknown
  // "SHA256:..." of the public key as ssh-keygen gives it; nothing when no
  // public key is stored or ssh-keygen cannot read it (publicKeyReadable).
  std::optional<std::string> fingerprint;
  bool privateKeySet = false;
  bool publicKeySet = false;
  bool publicKeyReadable = false;
  std::string ghUser;
  bool patSet = false;
  std::vector<std::string> otherFields;
};

// The summary of one provider. Fingerprints the public key with ssh-keygen,
// fed on stdin (no file is written); fails only when ssh-keygen cannot be run.
platform::Result<ProviderSummary> summarizeProvider(const ProviderConfig& provider);

}  // namespace git
