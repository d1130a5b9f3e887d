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

// Every check applyProfile makes before it writes anything: the profile and
// provider names, each host block's fields, and the git identity's. The
// first refusal names the field and the provider's path in Vault, e.g.
// "invalid ssh_host in secret/tarn-cli/git/work/github: must not contain a
// line break". Callers that change other state first (gh) call it first.
platform::Status checkProfile(const Profile& profile);

// Writes the key files, puts each provider's host block in place of its old
// one in the SSH configuration (under the configuration's lock, which is
// held through the git identity too), then sets the git identity.
platform::Status applyProfile(const Profile& profile, const Paths& paths);

}  // namespace git
