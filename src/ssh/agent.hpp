// The running ssh-agent, driven through ssh-add: the key pair with its fresh
// certificate added for exactly the certificate's time left, and the earlier
// certificates of the same key taken out first.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"

namespace ssh {

enum class AgentOutcome {
  kAdded,
  kNoAgent,  // no SSH_AUTH_SOCK, or nothing answers there
};

// Adds getKeyPath() and the certificate `certText` (the line now at
// getCertPath()) to the agent, with `ssh-add -t` set to its time left at
// `now` (no limit for one that never expires). Before that, every
// certificate the agent holds for the same key other than this one is
// removed. With `mayPrompt` false nothing can ask for a passphrase (ssh's
// Match exec runs us on the user's terminal): a key that needs one fails.
platform::Result<AgentOutcome> addToAgent(const std::string& certText, uint64_t now, bool mayPrompt);

}  // namespace ssh
