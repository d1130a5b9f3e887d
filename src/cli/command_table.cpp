#include "cli/command_table.hpp"

#include <string>

namespace cli {

std::unique_ptr<Command> buildCommand(const CommandEntry& entry) {
  auto cmd = makeCommand(std::string(entry.use), HelpText::fixed(i18n::textView(entry.shortKey)),
                         HelpText::fixed(i18n::textView(entry.longKey)), entry.rule, entry.count, entry.handler);
  cmd->argKinds = entry.args;
  cmd->hidden = entry.hidden;
  cmd->disableFlagParsing = entry.disableFlagParsing;
  // Sized once: the whole tree is built at every start.
  cmd->flags.reserve(entry.flags.size());
  cmd->children.reserve(entry.children.size());
  for (const FlagEntry& f : entry.flags) {
    cmd->addFlag({.name = std::string(f.name),
                  .shorthand = f.shorthand,
                  .kind = f.kind,
                  .defaultValue = std::string(f.defaultValue),
                  .usage = HelpText::fixed(i18n::textView(f.usageKey)),
                  .complete = f.complete});
  }
  for (const CommandEntry& child : entry.children) cmd->addChild(buildCommand(child));
  return cmd;
}

}  // namespace cli
