// Backup of the whole SSH client setup and the global git identity: the
// record that `tarn git backup` stores in Vault and `tarn git restore` writes
// back, and the capture that reads it from the machine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace backup {

// One host block of ~/.ssh/config.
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

  bool operator==(const Snapshot&) const = default;
};

// Reads the global git name and e-mail, every host block of $HOME/.ssh/config
// and the key pair each block's IdentityFile names. Writes and prints nothing.
platform::Result<Snapshot> capture();

// Every host block of an OpenSSH client configuration file. A missing file
// gives no blocks. Only "Host" lines start blocks; Match and Include are kept
// as plain options of the block above them.
platform::Result<std::vector<HostBlock>> parseAllSSHHosts(const std::string& path);

// "~/rest" becomes $HOME joined with rest (cleaned); anything else is returned
// as it is.
std::string expandPath(const std::string& path);

}  // namespace backup
