/*
 * Builds a command tree from a static description, calling itself for each child. Texts are looked
 * up by key during the build, and flag names and defaults are copied into strings the command
 * owns.
 */
#include "cli/spec.hpp"

#include <string>

namespace cli {

std::unique_ptr<Command> buildCommand(const CommandSpec& spec) {
  auto cmd = makeCommand(std::string(spec.use), i18n::T(spec.shortKey), i18n::T(spec.longKey), spec.rule, spec.count,
                         spec.handler);
  cmd->completeArgs = spec.completeArgs;
  for (const FlagSpec& f : spec.flags) {
    cmd->addFlag({.name = std::string(f.name),
                  .shorthand = f.shorthand,
                  .kind = f.kind,
                  .defaultValue = std::string(f.defaultValue),
                  .usage = i18n::T(f.usageKey)});
  }
  for (const CommandSpec& child : spec.children) cmd->addChild(buildCommand(child));
  return cmd;
}

}  // namespace cli
