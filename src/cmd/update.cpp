#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newUpdateCommand() {
  return cli::makeCommand("update", std::string(i18n::T("update.short")), std::string(i18n::T("update.long")),
                          cli::ArgRule::None, 0, notAvailable);
}

}  // namespace cmd
