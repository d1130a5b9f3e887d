#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"

namespace cmd {

int runGitSyncPull(const cli::Invocation& inv) { return notAvailable(inv); }
int runGitSyncPush(const cli::Invocation& inv) { return notAvailable(inv); }
int runGitSyncStatus(const cli::Invocation& inv) { return notAvailable(inv); }

}  // namespace cmd
