#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

using cli::ArgRule;
using cli::makeCommand;
using i18n::T;

std::unique_ptr<cli::Command> newGhCommand() {
  auto gh = makeCommand("gh", std::string(T("gh.short")), std::string(T("gh.long")));
  gh->addChild(makeCommand("switch <profile>", std::string(T("gh.switch.short")), std::string(T("gh.switch.long")),
                           ArgRule::Exactly, 1, notAvailable));
  gh->addChild(makeCommand("list", std::string(T("gh.list.short")), "", ArgRule::None, 0, notAvailable));
  gh->addChild(makeCommand("set <profile> <gh_username>", std::string(T("gh.set.short")),
                           std::string(T("gh.set.long")), ArgRule::Exactly, 2, notAvailable));
  gh->addChild(makeCommand("remove <profile>", std::string(T("gh.remove.short")), "", ArgRule::Exactly, 1,
                           notAvailable));
  gh->addChild(makeCommand("status", std::string(T("gh.status.short")), "", ArgRule::None, 0, notAvailable));
  return gh;
}

}  // namespace cmd
