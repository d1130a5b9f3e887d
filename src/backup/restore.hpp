// Writing a backup back to the machine: the global git identity, every key
// pair, and a new ~/.ssh/config: the stored text of the file when the backup
// has it, else one made from the stored host blocks.
#pragma once

#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "platform/error.hpp"

namespace backup {

// Why a key pair of a backup was not written.
enum class KeySkip {
  kOutside,      // the identity-file text does not name a file inside the SSH directory
  kLinkOutside,  // it does, but a symbolic link on the way leads out of it
};

struct SkippedKey {
  std::string identityFile;  // the text as the backup stores it
  KeySkip why = KeySkip::kOutside;
};

struct RestoreOutcome {
  std::string sshDir;  // $HOME/.ssh
  size_t keysWritten = 0;
  std::vector<SkippedKey> skipped;  // in identity-file order
};

// Where the key stored under `identityFile` may be written: `expandPath` of
// it, which must lie inside `sshDir` (lexically, after cleaning) and, with
// symbolic links resolved, inside the real SSH directory: the nearest existing
// directory above the file and the file itself when it is a link. Only "~/"
// texts and absolute paths can qualify; relative ones never do.
platform::Result<std::string> keyPathInside(const std::string& identityFile, const std::string& sshDir, KeySkip* why);

// Creates $HOME/.ssh (0700) when missing, decides which key pairs may be
// written (keyPathInside) before anything else, then sets the git identity
// (empty fields leave it alone), writes the allowed key files (private 0600,
// public 0644 when new; missing directories inside the SSH directory 0700)
// and replaces $HOME/.ssh/config (0644 when new). Every file is replaced
// atomically. Keys that may not be written are skipped and reported; the
// rest is restored. Stops at the first failure; nothing is rolled back.
platform::Result<RestoreOutcome> restore(const Snapshot& backup);

// The configuration text for the host blocks: "Host" first, then HostName,
// User, Port and IdentityFile when set, then the other options, each indented
// by two spaces; an empty line after every block. The blocks are expected to
// have passed checkHostBlock.
std::string restoredSSHConfig(const Snapshot& backup);

}  // namespace backup
