// The command tree: each command has a Use string, help texts, an argument
// rule, flags, an optional handler and children in registration order.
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
  std::vector<std::unique_ptr<Command>> children;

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
};

std::unique_ptr<Command> makeCommand(std::string use, HelpText shortHelp, HelpText longHelp = {},
                                     ArgRule rule = ArgRule::kNone, int ruleCount = 0, Handler handler = nullptr);

// Runs the tree over the process arguments (without the program name) and
// returns the exit status.
int execute(Command& root, const std::vector<std::string>& args);

}  // namespace cli
