// Running `git config`, and the global configuration file git itself reads
// and writes: every read and write of git's configuration goes through here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace gitconfig {

// git config's exit status when --unset or --unset-all finds nothing to
// remove.
inline constexpr int kGitNothingToUnset = 5;

// git config --global --includes --get <key>, so a value kept in a file the
// global configuration includes reads as git itself reads it, run from "/"
// without the variables that name a repository (outsideRepository), so that
// no bound directory's conditional include is taken from where tarn runs;
// the output trimmed of white space. git's
// stderr is not shown. An unset key is an error ("exit status 1").
platform::Result<std::string> configGet(const std::string& key);

// git config --global --get <key>: the value the global file itself holds
// (its includes not followed), without its line end; nullopt when git says
// the key is not set (exit status 1, nothing on stderr), an error otherwise.
platform::Result<std::optional<std::string>> globalSetting(const std::string& key);

// One value looked up as git reads it where it is wanted:
// git -C <from> config [--includes] <options...> --get <key>, with stdin the
// null device and the variables that name a repository removed
// (outsideRepository), so that an [includeIf "gitdir:..."] is judged by
// `from` alone and never by where tarn runs.
struct Lookup {
  std::string key;
  std::string from = "/";            // the directory git runs in
  bool includes = true;              // false: only the file's own value
  std::vector<std::string> options;  // {"--global"}, {"--type=path"}, {"--show-origin", "-z"}, ...
  std::string globalFile;            // when not empty, read as the global file (GIT_CONFIG_GLOBAL)
  std::optional<std::chrono::milliseconds> timeout;
  platform::StreamMode err = platform::StreamMode::kNull;
};
// The run as it went: exit status 1 with nothing on stderr is git's "not set".
platform::RunResult lookup(const Lookup& what);

// The tool's environment without GIT_DIR, GIT_WORK_TREE, GIT_COMMON_DIR and
// GIT_CEILING_DIRECTORIES: git run with it from "/" is outside any
// repository.
std::vector<std::string> outsideRepository();

// git config <args...> with stdout and stderr collected, stdin the null
// device. While another git holds the file's lock the run is tried again a
// few times; the result is that of the last run.
platform::RunResult gitConfigRun(const std::vector<std::string>& args);

// The file `git config --global` writes, chosen as git chooses it:
// $GIT_CONFIG_GLOBAL when set; else ~/.gitconfig, unless that file cannot be
// read and the XDG one ($XDG_CONFIG_HOME/git/config, or ~/.config/git/config)
// can. Empty when $HOME is not set.
std::string globalConfigPath();

}  // namespace gitconfig
