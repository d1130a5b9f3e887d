#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newSshCommand() {
  return cli::makeCommand("ssh [server]", std::string(i18n::T("ssh.short")), std::string(i18n::T("ssh.long")),
                          cli::ArgRule::Exactly, 1, notAvailable);
}

}  // namespace cmd
