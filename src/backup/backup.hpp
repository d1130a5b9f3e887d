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

// A configuration file of a backup: ~/.ssh/config itself, or a file under
// ~/.ssh that it pulls in with Include.
struct ConfigFile {
  std::string path;  // "~/.ssh/config", "~/.ssh/config.d/work"
  std::string text;  // the file's bytes

  bool operator==(const ConfigFile&) const = default;
};

// A key file the configuration names. An identity has its private key and,
// when the ".pub" companion exists, that; a public key or certificate named on
// its own (an agent or hardware key, a CertificateFile) has only publicKey,
// which is then the content of `path` itself.
struct KeyFile {
  std::string path;  // "~/.ssh/id_work" under the home directory, else absolute
  std::optional<std::string> privateKey;
  std::optional<std::string> publicKey;

  bool operator==(const KeyFile&) const = default;
};

// The main configuration file's name in a backup.
inline constexpr const char* kMainConfigPath = "~/.ssh/config";

struct Snapshot {
  std::string gitUserName;
  std::string gitUserEmail;
  // The configuration files, ~/.ssh/config first, then the included files in
  // the order the client reads them.
  std::vector<ConfigFile> configFiles;
  // Every key file the configuration names that exists, once per file.
  std::vector<KeyFile> keyFiles;

  // Backups made before configuration files were stored whole keep the host
  // blocks one by one (and, from a later version on, the main file's text):
  // loadFromVault fills these for such a backup, and configFiles/keyFiles
  // from them.
  std::vector<HostBlock> sshHosts;  // in file order
  // Keyed by the IdentityFile text as the configuration writes it ("~/.ssh/id").
  std::map<std::string, KeyPair> sshKeys;
  std::optional<std::string> sshConfigText;

  bool operator==(const Snapshot&) const = default;
};

// Something the capture left out, for a notice on stderr; the backup goes on.
struct CaptureNotice {
  enum class Kind {
    kKeyMissing,      // a key file the configuration names does not exist
    kHostDependent,   // its name depends on the host (%h, %r, ...)
    kUnexpandable,    // its name uses an unset variable, "~user" or is relative
    kIncludeOutside,  // an Include names files outside ~/.ssh
    kNotRegular,      // a key file that is no regular file once links are followed (a FIFO, a device)
    kTooLarge,        // a key file larger than kMaxKeyFileSize
  };
  Kind kind;
  std::string subject;  // the path or the configuration text concerned
};

// A bound far above any real key or certificate file: a larger file is not
// read, so a wrong name (a disk image, a log) cannot exhaust memory.
inline constexpr size_t kMaxKeyFileSize = 1024 * 1024;

struct Capture {
  Snapshot snapshot;
  std::vector<CaptureNotice> notices;
};

// Reads the global git name and e-mail (with git's includes), the text of
// $HOME/.ssh/config and of every file under ~/.ssh it includes (globs, relative
// names taken from ~/.ssh, as the client does), and every key file any
// IdentityFile or CertificateFile line names, in any block or the global
// section, expanded as the client expands it ("none" skipped). A key file that
// does not exist is left out with a notice, as the client skips it; one that
// exists and cannot be read fails the capture. Only a regular file (links
// followed) of at most kMaxKeyFileSize bytes is read: anything else (a FIFO
// that would block, /dev/zero that never ends) is left out with a notice, and
// so is such a ".pub" beside a private key. Writes and prints nothing.
platform::Result<Capture> capture();

// The number of Host blocks in the configuration files of a backup.
size_t hostCount(const Snapshot& backup);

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
