// Applying a profile to the machine: key files under ~/.ssh, a host block per
// provider in ~/.ssh/config, and the global git identity.
#pragma once

#include <string>

#include "git/profile.hpp"
#include "platform/error.hpp"

namespace git {

struct Paths {
  std::string SSHDir;     // $HOME/.ssh
  std::string SSHConfig;  // $HOME/.ssh/config
};

platform::Result<Paths> DefaultPaths();
platform::Status ApplyProfile(const Profile& profile, const Paths& paths);

}  // namespace git
