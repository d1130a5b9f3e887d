// Backup of the whole SSH client setup and the global git identity: the
// record that `tarn git backup` stores in Vault and `tarn git restore` writes
// back, and the capture that reads it from the machine.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace backup {

// One "Host" block of ~/.ssh/config, in the per-field form every backup
// carries. Each value is the text of the line's arguments as the client reads
// them, joined with single spaces; an argument that needs quoting to read back
// the same (a blank, a quote, "#") is written quoted, so "keyword value" on a
// line of its own gives the client the same arguments again.
struct HostBlock {
  std::string host;  // the block's patterns joined with single spaces
  std::string hostName;
  std::string user;
  std::string port;  // kept as text
  std::string identityFile;
  std::map<std::string, std::string> otherOptions;  // lower-case keyword -> value

  bool operator==(const HostBlock&) const = default;
};

struct KeyPair {
  std::string privateKey;  // the key file, byte for byte
  std::string publicKey;   // the ".pub" companion, byte for byte

  bool operator==(const KeyPair&) const = default;
};

struct Snapshot {
  std::string gitUserName;
  std::string gitUserEmail;
  std::vector<HostBlock> sshHosts;  // in file order
  // Keyed by the IdentityFile text as the configuration writes it ("~/.ssh/id").
  std::map<std::string, KeyPair> sshKeys;
  // The configuration file's own bytes, when the backup holds them (backups
  // made before they were stored do not). A restore writes this text as it is
  // and uses sshHosts only when it is absent.
  std::optional<std::string> sshConfigText;

  bool operator==(const Snapshot&) const = default;
};

// Reads the global git name and e-mail, the text of $HOME/.ssh/config with
// every Host block in it, and the key pair each block's IdentityFile names.
// Writes and prints nothing.
platform::Result<Snapshot> capture();

// Every Host block of an OpenSSH client configuration file, read as the
// client reads it (quotes, "Key=value", trailing comments). A Match line
// starts a block of its own, which is not a Host block and so is not listed;
// the global options before the first block are not listed either. Within a
// block the first value of a keyword wins, as it does for the client. A
// missing file gives no blocks.
platform::Result<std::vector<HostBlock>> parseAllSSHHosts(const std::string& path);

// The bytes of a configuration file, nullopt when it does not exist. A line
// longer than 65535 bytes (without its line feed) is an error.
platform::Result<std::optional<std::string>> readSSHConfigText(const std::string& path);

// Every Host block of a configuration text, as parseAllSSHHosts.
std::vector<HostBlock> hostBlocksOf(std::string_view text);

// "~/rest" becomes $HOME joined with rest (cleaned); anything else is returned
// as it is.
std::string expandPath(const std::string& path);

}  // namespace backup
