#include "cli/command_table.hpp"

#include <string>

namespace cli {

namespace {

// The ChildMaker of a command built from a table: its entry's children.
void addTableChildren(Command& cmd) {
  auto& children = cmd.children();
  children.reserve(children.size() + cmd.entry->children.size());
  for (const CommandEntry& child : cmd.entry->children) cmd.addChild(buildCommand(child, cmd.entryLanguage));
}

}  // namespace

std::unique_ptr<Command> buildCommand(const CommandEntry& entry, std::string_view lang) {
  auto cmd = makeCommand(std::string(entry.use), HelpText::fixed(i18n::textView(entry.shortKey, lang)),
                         HelpText::fixed(i18n::textView(entry.longKey, lang)), entry.rule, entry.count, entry.handler);
  cmd->argKinds = entry.args;
  cmd->hidden = entry.hidden;
  cmd->disableFlagParsing = entry.disableFlagParsing;
  cmd->entry = &entry;
  cmd->entryLanguage = lang;
  cmd->flags.reserve(entry.flags.size());
  for (const FlagEntry& f : entry.flags) {
    cmd->addFlag({.name = std::string(f.name),
                  .shorthand = f.shorthand,
                  .kind = f.kind,
                  .defaultValue = std::string(f.defaultValue),
                  .usage = HelpText::fixed(i18n::textView(f.usageKey, lang)),
                  .complete = f.complete});
  }
  if (!entry.children.empty()) cmd->makeChildrenLater(addTableChildren);
  return cmd;
}

std::unique_ptr<Command> buildCommand(const CommandEntry& entry) {
  return buildCommand(entry, i18n::currentLanguage());
}

}  // namespace cli
