// Writing a backup back to the machine: the global git identity, every key
// pair, and a new ~/.ssh/config made from the stored host blocks.
#pragma once

#include <string>

#include "backup/backup.hpp"
#include "platform/error.hpp"

namespace backup {

// Sets the git identity (empty fields leave it alone), writes the key files
// and replaces $HOME/.ssh/config with restoredSSHConfig(backup). Stops at the
// first failure; nothing is rolled back.
platform::Status restore(const Snapshot& backup);

// The configuration text for the host blocks: "Host" first, then HostName,
// User, Port and IdentityFile when set, then the other options, each indented
// by two spaces; an empty line after every block.
std::string restoredSSHConfig(const Snapshot& backup);

}  // namespace backup
