// Minimal dispatch; the full parser (flags, help, errors, suggestions) replaces it.
#include "cli/command.hpp"
#include "platform/format.hpp"

namespace cli {

int Execute(Command& root, const std::vector<std::string>& args) {
  Command* cmd = &root;
  size_t i = 0;
  while (i < args.size()) {
    Command* child = cmd->findChild(args[i]);
    if (!child) break;
    cmd = child;
    ++i;
  }
  if (!cmd->handler) {
    platform::printOut(cmd->shortHelp + "\n");
    return 0;
  }
  Invocation inv{*cmd, std::vector<std::string>(args.begin() + static_cast<long>(i), args.end())};
  return cmd->handler(inv);
}

}  // namespace cli
