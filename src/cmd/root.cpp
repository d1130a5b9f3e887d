#include <string>
#include <vector>

#include "cmd/cmd.hpp"
#include "constants/constants.hpp"
#include "i18n/i18n.hpp"

namespace cmd {
namespace {

constexpr cli::CommandSpec kRoot{.use = "tarn", .shortKey = "root.short", .longKey = "root.long"};

const cli::CommandSpec* const kTopLevel[] = {
    &kGhCommand, &kGitCommand, &kInitCommand, &kK8sCommand, &kSshCommand, &kUpdateCommand, &kVaultCommand,
};

}  // namespace

int execute(int argc, char** argv) {
  i18n::init();

  auto root = cli::buildCommand(kRoot);
  root->version = std::string(constants::kAppVersion);
  for (const cli::CommandSpec* spec : kTopLevel) root->addChild(cli::buildCommand(*spec));

  // The tree lives until the process ends; tearing it down would only cost
  // start-up time (a good part of a `tarn --version`), so it is kept reachable
  // and never freed.
  static cli::Command* tree = root.release();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cli::execute(*tree, args);
}

}  // namespace cmd
