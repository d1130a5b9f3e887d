// The checks of what applying and binding profiles left on the machine: the
// host blocks in ~/.ssh/config as the OpenSSH client reads them, the global
// git identity as git reads it, and every directory binding.
#pragma once

#include "git/apply.hpp"
#include "git/bind.hpp"
#include "gitconfig/binding_includes.hpp"
#include "health/finding.hpp"

namespace git {

// ~/.ssh not writable by others; the configuration accepted by `ssh -G`; for
// every block tarn wrote (an IdentityFile under ~/.ssh/tarn_), the HostName,
// User and first IdentityFile the client resolves are the block's, else the
// file and line that win; each such key file there and readable by its owner
// only.
health::Finding checkSSHConfig(const Paths& paths);

// The global user.name and user.email as `git config --global --includes`
// reads them outside any repository (gitconfig::lookup), as tarn reads them.
health::Finding checkIdentity();

// Every binding, by directory or by remote: its directory exists, the global
// configuration includes its file, the key it names is there and, for a
// signing binding, the public key and the allowed-signers file too; for a
// guarded one, the hooks folder holds every hook, running this tarn. A
// repository a guarded directory binding covers (the directory or a folder
// right under it) that sets its own core.hooksPath is a warning: the guard
// does not run there.
health::Finding checkBindings(const Paths& paths, const gitconfig::BindPaths& bindPaths);

}  // namespace git
