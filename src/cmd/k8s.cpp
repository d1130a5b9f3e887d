/*
 * Switches kubectl to one fixed context, lists the contexts, and checks for the doctor texts
 * whether that context is current. The two commands let kubectl write straight to the user's
 * terminal, while the check collects its output and judges it.
 */
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "health/finding.hpp"
#include "platform/process.hpp"

namespace cmd {
namespace {

// Shared by the switch and the check, so the check accepts exactly the context that the switch
// selects.
constexpr const char* kClusterContext = "k3s-lightsail";

// kubectl gets no input, so it can't sit waiting for an answer; what it prints goes directly to
// the user.
platform::Status runKubectl(std::vector<std::string> args) {
  return platform::run(platform::RunSpec{.program = "kubectl",
                                         .args = std::move(args),
                                         .in = platform::StreamMode::kNull,
                                         .out = platform::StreamMode::kAttach,
                                         .err = platform::StreamMode::kAttach})
      .status();
}

int runK8sSwitch(const cli::Invocation&) {
  if (auto s = runKubectl({"config", "use-context", kClusterContext}); !s) return fail("k8s.switch.failed", s.error());
  say("k8s.switch.success", kClusterContext);
  return 0;
}

int runK8sContext(const cli::Invocation&) {
  // kubectl has shown whatever went wrong; listing never fails this command.
  (void)runKubectl({"config", "get-contexts"});
  return 0;
}

constexpr cli::CommandEntry kK8sCommands[] = {
    {.use = "switch", .shortKey = "k8s.switch.short", .handler = runK8sSwitch},
    {.use = "context", .shortKey = "k8s.context.short", .handler = runK8sContext},
};

}  // namespace

// Every problem found here is a warning, not an error. The tests run from the most basic to the
// most specific, so the user gets the first cause that applies.
health::Finding checkKubectl() {
  constexpr const char* kId = "kubectl";
  if (!platform::lookPath("kubectl"))
    return health::warn(kId, text("doctor.kubectl.missing"), text("doctor.kubectl.fix.install"));
  auto r = platform::run(platform::RunSpec{.program = "kubectl",
                                           .args = {"config", "current-context"},
                                           .in = platform::StreamMode::kNull,
                                           .out = platform::StreamMode::kCollect,
                                           .err = platform::StreamMode::kCollect,
                                           .timeout = health::kProgramTimeout});
  // Tested before the exit status, or a timeout would be reported as a missing context. The
  // division shows a limit of 5000 as 5 and drops any remainder.
  if (r.timedOut)
    return health::warn(
        kId, text("doctor.program.timed_out", "kubectl config current-context", health::kProgramTimeout.count() / 1000),
        text("doctor.kubectl.fix.switch"));
  const std::string context = health::firstLine(r.out);
  // A failed run and an empty first line are treated alike: there is no context to compare.
  if (!r.ok() || context.empty())
    return health::warn(kId, text("doctor.kubectl.no_context"), text("doctor.kubectl.fix.switch"));
  if (context != kClusterContext)
    return health::warn(kId, text("doctor.kubectl.other", context, kClusterContext), text("doctor.kubectl.fix.switch"));
  return health::ok(kId, text("doctor.kubectl.ok", context));
}

constinit const cli::CommandEntry kK8sCommand{.use = "k8s", .shortKey = "k8s.short", .children = kK8sCommands};

}  // namespace cmd
