// A change to the machine worked out before it is made: the files a command
// will write (or remove) and the global git identity it will set. Commands
// that change the user's SSH and git setup first compute their plan with
// reads only; the plan is then shown (a dry run), saved for undo, or carried
// out.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace change {

enum class FileKind {
  kText,
  kPrivateKey,  // never shown, only fingerprinted; kept no more readable than 0600
  kPublicKey,   // shown by fingerprint
};

struct FileChange {
  std::string path;                    // absolute
  std::optional<std::string> content;  // nullopt: the file is removed (a link to it stays)
  // A new file gets `mode` less the umask and an existing one keeps its own,
  // unless `exactMode`: then the file ends with exactly `mode`.
  mode_t mode = 0600;
  bool exactMode = false;
  FileKind kind = FileKind::kText;
  // Put before a write error ("failed to write private key to <path>"); empty
  // leaves the error as the file system reports it.
  std::string failure;
};

// One global git setting after the change.
struct Setting {
  enum class Action { kKeep, kSet, kUnset };
  Action action = Action::kKeep;
  std::string value;    // with kSet
  std::string failure;  // as FileChange::failure
};

// A key file the change leaves as it is because its source lacks the key:
// a missing or empty key never replaces a file. The dry run and the run both
// say so.
struct KeptKey {
  std::string path;    // the private key's file; its ".pub" beside it stays too
  std::string source;  // where the key should have come from (a secret's path)
  std::string field;   // the field that is missing or empty there
};

struct Plan {
  std::vector<FileChange> files;  // in the order they are written, one entry per path
  std::vector<KeptKey> keptKeys;  // key files left as they are, in the sources' order
  Setting userName;
  Setting userEmail;
  bool identityFirst = false;  // the git identity is set before the files, not after

  // Adds the change, or replaces the earlier change of the same path where it stands.
  void put(FileChange file);
  const FileChange* find(const std::string& path) const;
};

// What is on the machine now at a plan's path.
struct FileState {
  std::string path;
  bool exists = false;
  std::string content;
  mode_t mode = 0;  // permission bits of the file (a link's target)
};

// The global git identity: nullopt for a setting that is not set.
struct Identity {
  std::optional<std::string> name;
  std::optional<std::string> email;
};

// Runs once a command's plan is known and its lock held, before the first
// change (the undo set is saved here); its failure stops the command with
// nothing changed.
using BeforeChange = std::function<platform::Status(const Plan&)>;

// The current state of every path of the plan, in its order. A file that
// cannot be read is an error; only a missing one counts as absent.
platform::Result<std::vector<FileState>> currentFiles(const Plan& plan);

// The global name and e-mail as the global file itself holds them
// (gitconfig::globalSetting).
platform::Result<Identity> currentIdentity();

// What carrying the plan out needs before its first write, so that a change
// that could not finish starts nothing: each file reached through a symbolic
// link has its target's folder (a link into a dotfiles folder that is gone
// cannot be written through), and so does the global git configuration when
// the identity changes. The error is the one the write would meet.
platform::Status checkWritable(const Plan& plan);
// The same for one file written outside a plan.
platform::Status checkWritablePath(const std::string& path);

// Carries the plan out, once checkWritable passes: each file replaced atomically (missing parent
// directories made 0700) or removed, and the identity set or unset, in the
// plan's order. Stops at the first failure; what was done stays.
platform::Status execute(const Plan& plan);

// Whether carrying the plan out would leave anything different from `before`
// (currentFiles of the plan, in its order) and `identity`: a file's bytes,
// its existence or its mode, or a global identity setting. A plan that only
// rewrites what is already there changes nothing.
bool changesSomething(const Plan& plan, const std::vector<FileState>& before, const Identity& identity);

// The identity after the plan, from the one before it.
Identity identityAfter(const Plan& plan, const Identity& before);

}  // namespace change
