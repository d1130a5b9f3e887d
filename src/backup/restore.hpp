// Writing a backup back to the machine, in two steps: planRestore reads and
// judges the whole backup against this machine and decides every file to be
// written, writing nothing; applyRestore then sets the git identity and
// writes the files, ~/.ssh/config last.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "change/plan.hpp"
#include "platform/error.hpp"

namespace backup {

// Why an entry of a backup is not written.
enum class Refusal {
  kOutside,        // it does not name a file inside the SSH directory
  kLinkOutside,    // it does, but a symbolic link on the way leads out of it
  kOwnFile,        // it names one of OpenSSH's own files (authorized_keys, rc, ...)
  kNotNamed,       // no IdentityFile or CertificateFile of the restored configuration names it
  kNotPrivateKey,  // its private part is not a private key
  kNotPublicKey,   // its public part is not one public key line
  kNotIncluded,    // a configuration file the restored configuration does not include
  kDuplicate,      // another entry already writes that file
};

struct RefusedEntry {
  bool isKey = true;    // else a configuration file
  std::string subject;  // the path as the backup stores it
  Refusal why = Refusal::kOutside;
};

struct PlannedFile {
  enum class Kind { kPrivateKey, kPublicKey, kIncluded, kConfig };
  Kind kind = Kind::kConfig;
  std::string path;  // absolute
  std::string bytes;
  mode_t modeWhenNew = 0644;
};

// A line of the configuration to be written that runs a program.
struct CommandLine {
  std::string file;  // "~/.ssh/config"
  size_t number = 0;
  std::string text;
};

struct RestorePlan {
  std::string sshDir;  // $HOME/.ssh
  std::string gitUserName;
  std::string gitUserEmail;
  std::vector<PlannedFile> files;  // key files, included files, then ~/.ssh/config
  size_t keys = 0;                 // key entries among them
  size_t hosts = 0;                // Host blocks of the configuration written
  std::vector<RefusedEntry> refused;
  std::vector<CommandLine> commands;
};

// The OpenSSH files no backup entry may write, by name inside ~/.ssh.
bool isOwnSSHFile(std::string_view nameInSSHDir);

// Where the key stored under `identityFile` may be written: `expandPath` of
// it, which must lie inside `sshDir` (lexically, after cleaning) and, with
// symbolic links resolved, inside the real SSH directory: the nearest existing
// directory above the file and the file itself when it is a link. Only "~/"
// texts and absolute paths can qualify; relative ones never do. The error is
// why it is refused (kOutside or kLinkOutside).
std::expected<std::string, Refusal> keyPathInside(const std::string& identityFile, const std::string& sshDir);

// Decides, from the backup and this machine's $HOME (`home`, absolute), what
// a restore writes: the configuration files the restored ~/.ssh/config reads
// (itself and the files under ~/.ssh it includes), and each key file that
// this configuration names as IdentityFile or CertificateFile (expanded as
// the client expands it), that lies inside ~/.ssh but is none of OpenSSH's
// own files, and whose content is a key. Every other entry is refused and
// listed. Reads the file system (links, existing directories); writes nothing.
platform::Result<RestorePlan> planRestore(const Snapshot& backup, const std::string& home);

// The plan as a change to the machine: the git identity first (empty fields
// leave it alone), then the planned files in order, each with the failure
// text of its kind.
change::Plan changePlan(const RestorePlan& plan);

// Creates the SSH directory (0700) when missing, takes the configuration's
// lock, runs beforeChange with changePlan (the undo set), then sets the git
// identity and writes the planned files in order, each replaced atomically
// (private keys 0600 when new, the rest 0644; missing directories inside the
// SSH directory 0700). Stops at the first failure; ~/.ssh/config, written
// last, is then untouched.
platform::Status applyRestore(const RestorePlan& plan, const change::BeforeChange& beforeChange = {});

// planRestore on $HOME, then applyRestore.
platform::Result<RestorePlan> restore(const Snapshot& backup);

// The configuration text for the host blocks of a backup of the earlier
// layout: "Host" first, then HostName, User, Port and IdentityFile when set,
// then the other options, each indented by two spaces; an empty line after
// every block. The blocks are expected to have passed checkHostBlock.
std::string restoredSSHConfig(const Snapshot& backup);

}  // namespace backup
