#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"

namespace cmd {

int runGitSshGenerate(const cli::Invocation& inv) { return notAvailable(inv); }
int runGitPatSet(const cli::Invocation& inv) { return notAvailable(inv); }

}  // namespace cmd
