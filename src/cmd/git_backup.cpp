#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"

namespace cmd {

int runGitBackup(const cli::Invocation& inv) { return notAvailable(inv); }
int runGitRestore(const cli::Invocation& inv) { return notAvailable(inv); }

}  // namespace cmd
