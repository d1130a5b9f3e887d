#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/process.hpp"

namespace cmd {
namespace {

constexpr const char* kClusterContext = "k3s-lightsail";

platform::Status runKubectl(std::vector<std::string> args) {
  return platform::run(platform::RunSpec{.program = "kubectl",
                                         .args = std::move(args),
                                         .in = platform::StreamMode::Null,
                                         .out = platform::StreamMode::Attach,
                                         .err = platform::StreamMode::Attach})
      .status();
}

int runK8sSwitch(const cli::Invocation&) {
  if (auto s = runKubectl({"config", "use-context", kClusterContext}); !s) {
    platform::printErr(platform::formatf("Context switch failed: %v\n", s.error()));
    return 1;
  }
  platform::printOut(platform::formatf("Switched to %s context\n", kClusterContext));
  return 0;
}

int runK8sContext(const cli::Invocation&) {
  // kubectl has shown whatever went wrong; listing never fails this command.
  (void)runKubectl({"config", "get-contexts"});
  return 0;
}

}  // namespace

std::unique_ptr<cli::Command> newK8sCommand() {
  auto k8s = cli::makeCommand("k8s", std::string(i18n::T("k8s.short")));
  k8s->addChild(cli::makeCommand("switch", std::string(i18n::T("k8s.switch.short")), "", cli::ArgRule::None, 0,
                                 runK8sSwitch));
  k8s->addChild(cli::makeCommand("context", std::string(i18n::T("k8s.context.short")), "", cli::ArgRule::None, 0,
                                 runK8sContext));
  return k8s;
}

}  // namespace cmd
