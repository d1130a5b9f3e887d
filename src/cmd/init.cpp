#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newInitCommand() {
  return cli::makeCommand("init", std::string(i18n::T("init.short")), std::string(i18n::T("init.long")),
                          cli::ArgRule::None, 0, notAvailable);
}

}  // namespace cmd
