// Plain ssh to the configured servers: tarn's server file ~/.tarn/ssh_config
// (sshconfig/server_file.hpp) and its Include at the top of ~/.ssh/config
// (sshconfig/include_block.hpp), installed, refreshed and removed as one
// change under the SSH configuration's lock.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "change/plan.hpp"
#include "config/config.hpp"
#include "platform/error.hpp"
#include "sshconfig/server_file.hpp"

namespace servers {

struct Paths {
  std::string home;        // $HOME
  std::string sshConfig;   // ~/.ssh/config
  std::string serverFile;  // ~/.tarn/ssh_config
  std::string tarn;        // the running executable
  // Whether ssh's "~" is $HOME: the passwd database gives the same home
  // directory. Then paths are written as "~/..." (ssh expands it itself, any
  // character of the home directory included); else in full.
  bool tildeIsHome = true;
};

// From $HOME (which must be absolute) and the running executable.
platform::Result<Paths> defaultPaths();

// The server file for the configuration's servers, without those whose
// name is taken (taken.hpp).
platform::Result<sshconfig::ServerFile> render(const config::Config& cfg, const Paths& paths, bool agent);

// The argument of the Include line: "~/.tarn/ssh_config", or the full path
// when "~" is not $HOME (refused when ssh would read it as a pattern or a
// token there).
platform::Result<std::string> includeArgument(const Paths& paths);

// Installing: the server file, then ~/.ssh/config with the marked Include
// first (or in place of the one there). The configuration is written last:
// until then ssh reads nothing new.
platform::Result<change::Plan> planInstall(const sshconfig::ServerFile& file, const Paths& paths);

// Removing: ~/.ssh/config without the marked Include (a file holding nothing
// else is removed, unless it is a symbolic link, which keeps its target),
// then the server file. Nothing to do when neither is there.
platform::Result<change::Plan> planRemove(const Paths& paths);

// What `tarn init` refreshes: nothing when ~/.ssh/config has no marked
// Include; else whether the server file makes `cert ensure` add to the agent.
platform::Result<std::optional<bool>> installed(const Paths& paths);

// Whether carrying the plan out would change any file.
platform::Result<bool> changesAnything(const change::Plan& plan);

// Takes the SSH configuration's lock, works the plan out under it, runs
// `beforeChange` (the undo set) when the plan changes anything, and carries
// it out. Returns whether anything changed.
platform::Result<bool> apply(const std::function<platform::Result<change::Plan>()>& plan, const Paths& paths,
                             const change::BeforeChange& beforeChange);

}  // namespace servers
