// The command tree: each command has a Use string, help texts, an argument
// rule, flags, an optional handler and children in registration order. A run
// walks one path of the tree, so a command's children may be made only when
// they are first asked for.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help_text.hpp"

namespace cli {

enum class FlagKind { kBool, kString, kStringList };

// What a positional argument or a flag's value names, for shell completion:
// names the program lists (profiles, providers, backups, servers), or paths
// that the shell itself completes (directories, files).
enum class Complete { kNothing, kProfile, kProvider, kBackup, kServer, kDirectory, kFile };

struct Flag {
  std::string name;    // long name, without dashes
  char shorthand = 0;  // 0 when none
  FlagKind kind = FlagKind::kBool;
  std::string defaultValue;
  HelpText usage;
  Complete complete = Complete::kNothing;  // what its value names

  // Set while parsing.
  bool changed = false;
  bool boolValue = false;
  std::string stringValue;
  std::vector<std::string> listValue;
};

enum class ArgRule { kNone, kExactly, kAtMost };

struct Command;
struct CommandEntry;  // cli/command_table.hpp

// What a handler receives: the positional arguments left after descending the
// tree and parsing flags, and the command (for its flag values).
struct Invocation {
  const Command& command;
  std::vector<std::string> args;

  std::string stringFlag(std::string_view name) const;
  std::vector<std::string> listFlag(std::string_view name) const;
  bool boolFlag(std::string_view name) const;
};

// A handler prints its own messages and returns the exit status (0 or 1).
using Handler = int (*)(const Invocation&);

// The names of a kind the program lists (profiles, providers, backups,
// servers) for shell completion, given the positional arguments already
// typed; each "value" or "value\tdescription". Runs only while a completion
// request is answered; nothing when the names cannot be had.
using NameLister = std::vector<std::string> (*)(Complete kind, const std::vector<std::string>& argsSoFar);

// Adds a command's children to it (through addChild). Runs once, the first
// time the children are asked for.
using ChildMaker = void (*)(Command& cmd);

struct Command {
  std::string use;
  HelpText shortHelp;
  HelpText longHelp;
  ArgRule rule = ArgRule::kNone;
  int ruleCount = 0;
  std::vector<Flag> flags;
  Handler handler = nullptr;
  bool hidden = false;
  // Hands every argument to the handler untouched (the completion request
  // command sees the words being completed, flags included).
  bool disableFlagParsing = false;
  // What each positional argument names, in order, for completion.
  std::span<const Complete> argKinds;
  NameLister listNames = nullptr;  // root only
  std::string version;             // root only
  Command* parent = nullptr;
  // The table entry the command was built from, and the language its texts
  // were viewed in: children made later come from the same entry and language.
  const CommandEntry* entry = nullptr;
  std::string_view entryLanguage;

  // The children, in registration order; the first call makes those still to
  // be made. The tree is walked on the main thread only.
  std::vector<std::unique_ptr<Command>>& children();
  const std::vector<std::unique_ptr<Command>>& children() const;
  // Has maker add children the first time they are asked for, after those of
  // any maker given before; children added later with addChild come after.
  void makeChildrenLater(ChildMaker maker);
  // Appends child after every child there is, made or still to be made.
  Command& addChild(std::unique_ptr<Command> child);
  Command& addFlag(Flag flag);
  std::string name() const;  // first word of the Use string
  std::string path() const;  // names from the root down, space-separated
  const Flag* findFlag(std::string_view longName) const;
  Flag* findFlag(std::string_view longName);
  Flag* findShorthand(char shorthand);
  Command* findChild(std::string_view name) const;
  Command& root();
  const Command& root() const;
  // Shown in help listings and offered as a suggestion: not hidden, and
  // runnable or with such a child. The help command is listed separately.
  bool isListed() const;
  bool hasListedChildren() const;

 private:
  void makePendingChildren() const;

  // Filled on first use, also through a const view: to its readers a command
  // has always had its children.
  mutable std::vector<std::unique_ptr<Command>> children_;
  mutable std::vector<ChildMaker> pendingMakers_;  // in the order given
  mutable bool making_ = false;
};

std::unique_ptr<Command> makeCommand(std::string use, HelpText shortHelp, HelpText longHelp = {},
                                     ArgRule rule = ArgRule::kNone, int ruleCount = 0, Handler handler = nullptr);

// Runs the tree over the process arguments (without the program name) and
// returns the exit status.
int execute(Command& root, const std::vector<std::string>& args);

}  // namespace cli
