// Applying a profile to the machine: key files under ~/.ssh, a host block per
// provider in ~/.ssh/config, and the global git identity.
#pragma once

#include <string>

#include "git/profile.hpp"
#include "platform/error.hpp"

namespace git {

struct Paths {
  std::string sshDir;     // $HOME/.ssh
  std::string sshConfig;  // $HOME/.ssh/config
};

platform::Result<Paths> defaultPaths();
platform::Status applyProfile(const Profile& profile, const Paths& paths);

}  // namespace git
