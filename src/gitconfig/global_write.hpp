// Changes to the global git configuration made in one replacement of its
// file, so that a reader (or an interrupt) only ever meets the old file or
// the new one: every binding's include is in the file at every moment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace gitconfig {

struct ConfigEdit {
  std::string key;
  std::optional<std::string> value;  // nullopt: every value of the key is removed
  std::string failure;               // put before the error of a failing git run, when not empty
};

// The global configuration as it is and as the edits would leave it.
struct ComposedGlobal {
  std::string path;                   // globalConfigPath()
  std::optional<std::string> before;  // nullopt: the file does not exist
  std::string after;
};

// Composes the edits in a scratch copy of the file, made by git itself, with
// every binding's include moved to the end afterwards (moveBindingsLast).
// The file is not touched. The caller holds the bindings lock when there
// are bindings.
platform::Result<ComposedGlobal> composeGlobal(const std::vector<ConfigEdit>& edits);

// The file a write of the global configuration replaces: globalConfigPath()
// with its symbolic links followed. An error when $HOME is not set, or when
// the file's folder is not there (a link into a dotfiles folder that is
// gone): editGlobal would fail the same way, and a change that sets the
// identity checks this before its first write.
platform::Result<std::string> globalTarget();

// Refuses a key the global file sets more than once ("user.name" twice, as
// merged dotfiles leave it): setting it would fail in git once other changes
// are made, and which of the values the user means is theirs to say. The
// error names the file and the key. A key set once or not at all passes.
platform::Status checkSetOnce(const std::string& key);

// Takes the bindings lock (after the SSH configuration's, see git/locks.hpp),
// then git's own lock of the file ("<file>.lock", as git takes it, so a
// concurrent `git config` waits or fails instead of being lost), composes
// the edits and replaces the file once (temporary file, flush, rename;
// through a symbolic link the link stays). A failing git run's own words are
// printed on stderr and the error is the run's ("exit status 3").
platform::Status editGlobal(const std::vector<ConfigEdit>& edits);

// Puts the bindings' includes in their order (moveBindingsLast) in one
// replacement of the file, under git's own lock of it; nothing is written
// when they are in order. The caller holds the bindings lock.
platform::Status orderBindingIncludes();

// Sets one value in the global configuration (editGlobal): git's own words
// on a failure reach stderr; the error is the run error, unwrapped.
platform::Status runGitConfig(const std::string& key, const std::string& value);

}  // namespace gitconfig
