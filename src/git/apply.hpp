// Applying a profile to the machine: key files under ~/.ssh, a host block per
// provider in ~/.ssh/config, and the global git identity.
#pragma once

#include <string>
#include <vector>

#include "change/plan.hpp"
#include "git/identity_check.hpp"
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

// What applying the profile would change, worked out from the machine as it
// is: each provider's key files, the SSH configuration with each provider's
// host block in place of its old one, and the git identity of the first
// provider. Only reads (no lock is taken); checkProfile's checks come first.
platform::Result<change::Plan> planProfile(const Profile& profile, const Paths& paths);

// Runs once the plan is known and the configuration's lock is held, before
// the first change; its failure stops the apply with nothing changed.
using BeforeApply = change::BeforeChange;

// A setting of an applied host block that the client takes from another
// line: the first it meets for the alias (a global option, a block above, a
// file an Include names), whose value differs from the block's.
struct Shadowed {
  std::string alias;
  std::string setting;  // "HostName", "User" or "IdentityFile" (the first one offered)
  std::string file;     // absolute
  size_t line = 0;      // 1-based
  std::string text;     // that line as written
  bool certain = true;  // false: it stands under a Match the client judges only when connecting
};

// The shadowed settings of the profile's host blocks, as the configuration
// now reads. Only advice: a configuration that cannot be read or that the
// client would refuse gives none.
std::vector<Shadowed> shadowedSettings(const Profile& profile, const Paths& paths);

// Under the SSH configuration's lock (held through the git identity too):
// planProfile, then beforeApply, then the plan carried out: the key files, the
// configuration, then the git identity. Once applied, and while the lock is
// still held, `shadowed` (when given) gets shadowedSettings and `identity`
// (when given) the identity's settings git takes from elsewhere
// (identityShadowed of identity_check.hpp).
platform::Status applyProfile(const Profile& profile, const Paths& paths, const BeforeApply& beforeApply = {},
                              std::vector<Shadowed>* shadowed = nullptr,
                              std::vector<IdentityShadowed>* identity = nullptr);

}  // namespace git
