#include <string>
#include <vector>

#include "cmd/cmd.hpp"
#include "constants/constants.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

using i18n::T;

int Execute(int argc, char** argv) {
  i18n::init();

  auto root = cli::makeCommand("tarn", std::string(T("root.short")), std::string(T("root.long")));
  root->addChild(newGhCommand());
  root->addChild(newGitCommand());
  root->addChild(newInitCommand());
  root->addChild(newK8sCommand());
  root->version = std::string(constants::kAppVersion);
  root->addChild(newSshCommand()).completeArgs = completeServerNames;
  root->addChild(newUpdateCommand());
  root->addChild(newVaultCommand());

  // The tree lives until the process ends; tearing it down would only cost
  // start-up time (a good part of a `tarn --version`), so it is kept reachable
  // and never freed.
  static cli::Command* tree = root.release();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cli::Execute(*tree, args);
}

}  // namespace cmd
