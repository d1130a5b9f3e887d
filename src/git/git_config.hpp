// Reading and writing the global git identity through the `git` program.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace git {

// git config --global <key> <value>; git's own output reaches the terminal,
// stdin is the null device. The error is the run error, unwrapped.
platform::Status runGitConfig(const std::string& key, const std::string& value);

// git config --global --includes --get <key>, so a value kept in a file the
// global configuration includes reads as git itself reads it; the output
// trimmed of white space. git's
// stderr is not shown. An unset key is an error ("exit status 1").
platform::Result<std::string> gitConfigGet(const std::string& key);

}  // namespace git
