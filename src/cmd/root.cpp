#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_table.hpp"
#include "cmd/cmd.hpp"
#include "constants/constants.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"

namespace cmd {
namespace {

constexpr cli::CommandEntry kRoot{.use = "tarn", .shortKey = "root.short", .longKey = "root.long"};

const cli::CommandEntry* const kTopLevel[] = {
    &kCertCommand, &kDoctorCommand, &kGhCommand,        &kGitCommand,    &kInitCommand,
    &kK8sCommand,  &kSshCommand,    &kSshConfigCommand, &kUpdateCommand, &kVaultCommand,
};

// The root's ChildMaker: the top-level commands, in the root's language.
void addTopLevel(cli::Command& root) {
  root.children().reserve(std::size(kTopLevel) + 3);  // and the parser's built-ins
  for (const cli::CommandEntry* entry : kTopLevel) root.addChild(cli::buildCommand(*entry, root.entryLanguage));
}

// Like a close_stdout at exit: output that did not get out (a full disk, a
// reader that went away) fails the command, with a note on stderr if it works.
int finishOutput(int status) {
  auto failure = platform::outputError();
  if (!failure && (std::fflush(stdout) != 0 || std::ferror(stdout)))
    failure = platform::Error(platform::errnoText(errno ? errno : EIO));
  if (!failure) return status;
  platform::printErr("tarn: write error: " + failure->message + "\n");
  return 1;
}

}  // namespace

std::unique_ptr<cli::Command> newRootCommand() {
  auto root = cli::buildCommand(kRoot);
  root->version = std::string(constants::kAppVersion);
  root->listNames = completionNames;
  root->makeChildrenLater(addTopLevel);
  return root;
}

int execute(int argc, char** argv) {
  // A closed reader of our output is an error to report (EPIPE, exit status 1),
  // not a silent death; outside programs get the default back when started.
  ::signal(SIGPIPE, SIG_IGN);
  i18n::init();

  // The tree lives until the process ends; tearing down what the run built
  // would only cost time, so it is kept reachable and never freed.
  static cli::Command* tree = newRootCommand().release();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return finishOutput(cli::execute(*tree, args));
}

}  // namespace cmd
