#include <string>
#include <vector>

#include "cmd/cmd.hpp"
#include "constants/constants.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"

namespace cmd {

using i18n::T;

int notAvailable(const cli::Invocation& inv) {
  platform::printErr("'" + inv.command.path() + "' is not available in this build yet\n");
  return 1;
}

int Execute(int argc, char** argv) {
  i18n::Init();

  auto root = cli::makeCommand("tarn", std::string(T("root.short")), std::string(T("root.long")));
  root->addChild(newGhCommand());
  root->addChild(newGitCommand());
  root->addChild(newInitCommand());
  root->addChild(newK8sCommand());
  root->version = std::string(constants::AppVersion);
  root->addChild(newSshCommand()).completeArgs = completeServerNames;
  root->addChild(newUpdateCommand());
  root->addChild(newVaultCommand());

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cli::Execute(*root, args);
}

}  // namespace cmd
