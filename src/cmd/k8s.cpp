#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newK8sCommand() {
  auto k8s = cli::makeCommand("k8s", std::string(i18n::T("k8s.short")));
  k8s->addChild(cli::makeCommand("switch", std::string(i18n::T("k8s.switch.short")), "", cli::ArgRule::None, 0,
                                 notAvailable));
  k8s->addChild(cli::makeCommand("context", std::string(i18n::T("k8s.context.short")), "", cli::ArgRule::None, 0,
                                 notAvailable));
  return k8s;
}

}  // namespace cmd
