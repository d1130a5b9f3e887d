#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"

namespace cmd {

int runGitProfileList(const cli::Invocation& inv) { return notAvailable(inv); }
int runGitProfileSet(const cli::Invocation& inv) { return notAvailable(inv); }
int runGitProfileDelete(const cli::Invocation& inv) { return notAvailable(inv); }

}  // namespace cmd
