/*
 * Builds the help and usage text of a command as plain strings. helpText puts the description
 * before usageBlock, which lists the visible children and lets flagUsages lay out the flags.
 * Columns are padded to the longest entry, so one long name moves the whole column.
 */
#include "cli/help.hpp"

#include <algorithm>

#include "platform/format.hpp"

namespace cli {

std::string trimTrailingSpace(std::string_view text) {
  // Text made up of white space alone has no last character to keep and becomes empty.
  size_t end = text.find_last_not_of(" \t\n\v\f\r");
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::vector<const Command*> listedChildren(const Command& cmd) {
  std::vector<const Command*> listed;
  for (const auto& c : cmd.children())
    if (c->isListed() || (!c->hidden && c->name() == "help")) listed.push_back(c.get());
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return listed;
}

std::string flagUsages(const std::vector<Flag>& flags) {
  std::vector<const Flag*> sorted;
  // Sorts pointers, so the command's own flag order stays as it was; they hold only while the
  // vector is unchanged.
  for (const auto& f : flags) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::vector<std::string> left;
  size_t width = 0;
  for (const Flag* f : sorted) {
    // Without a shorthand, six spaces keep the long names in one column.
    std::string line = f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
    if (f->kind == FlagKind::kString) line += " string";
    if (f->kind == FlagKind::kStringList) line += " strings";
    width = std::max(width, line.size());
    left.push_back(std::move(line));
  }

  std::string out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const Flag& f = *sorted[i];
    std::string usage = f.usage.str();
    if (f.kind == FlagKind::kString && !f.defaultValue.empty())
      usage += " (default " + platform::quote(f.defaultValue) + ")";
    // A usage text over several lines keeps its column.
    std::string indent = "\n" + std::string(width + 3, ' ');
    // Continues after the inserted indent, otherwise the newline just written would be found again
    // without end.
    for (size_t nl = usage.find('\n'); nl != std::string::npos; nl = usage.find('\n', nl + indent.size()))
      usage.replace(nl, 1, indent);
    // If "  -t, --type string" is the longest at 19 characters, "  -f, --force" with 13 gets 9
    // spaces and both usage texts start in the same column.
    out += left[i] + std::string(width - left[i].size() + 3, ' ') + usage + "\n";
  }
  return out;
}

std::string usageBlock(const Command& cmd) {
  auto children = listedChildren(cmd);
  bool hasCommands = cmd.hasListedChildren();
  std::string out = "Usage:";
  // A command can have both a handler and children, and then shows both usage lines.
  if (cmd.handler) out += "\n  " + (cmd.parent ? cmd.parent->path() + " " : std::string()) + cmd.use + " [flags]";
  if (hasCommands) out += "\n  " + cmd.path() + " [command]";

  if (hasCommands) {
    size_t width = 11;
    // Measures all children, hidden ones too, so the subtraction below cannot go under zero.
    for (const auto& c : cmd.children()) width = std::max(width, c->name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* c : children) {
      std::string name = c->name();
      out += "\n  " + name + std::string(width - name.size(), ' ') + " " + c->shortHelp.str();
    }
  }
  if (!cmd.flags.empty()) out += "\n\nFlags:\n" + trimTrailingSpace(flagUsages(cmd.flags));
  if (hasCommands) out += "\n\nUse \"" + cmd.path() + " [command] --help\" for more information about a command.";
  return out + "\n";
}

std::string helpText(const Command& cmd) {
  std::string text = trimTrailingSpace((cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp).view());
  std::string out;
  if (!text.empty()) out = text + "\n\n";
  // A command with neither a handler nor listed children shows its description alone.
  if (cmd.handler || cmd.hasListedChildren()) out += usageBlock(cmd);
  return out;
}

}  // namespace cli
