// Running `git config`, and the global configuration file git itself reads
// and writes: every read and write of git's configuration goes through here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace gitconfig {

// git config's exit status when --unset or --unset-all finds nothing to
// remove.
inline constexpr int kGitNothingToUnset = 5;

// Sets one value in the global configuration (editGlobal): git's own words
// on a failure reach stderr; the error is the run error, unwrapped.
platform::Status runGitConfig(const std::string& key, const std::string& value);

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
