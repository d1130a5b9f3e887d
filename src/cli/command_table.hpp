// Commands declared as constant tables: each CommandEntry names its help texts
// by catalogue key, and buildCommand turns a table into the Command tree,
// viewing the texts (not copying them) in the language current at that moment.
// A command's children are built from its table the first time they are asked
// for, in that same language, so a run pays only for the path it walks.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "cli/command.hpp"
#include "i18n/i18n.hpp"

namespace cli {

struct FlagEntry {
  std::string_view name;  // long name, without dashes
  char shorthand = 0;     // 0 when none
  FlagKind kind = FlagKind::kBool;
  std::string_view defaultValue;
  i18n::Key usageKey;
  Complete complete = Complete::kNothing;  // what its value names
};

struct CommandEntry {
  std::string_view use;
  i18n::Key shortKey;
  i18n::Key longKey;  // none: help shows the short text
  ArgRule rule = ArgRule::kNone;
  int count = 0;  // of rule
  Handler handler = nullptr;
  std::span<const FlagEntry> flags;
  std::span<const CommandEntry> children;  // in registration order
  std::span<const Complete> args;          // what each positional argument names
  bool hidden = false;                     // left out of help and suggestions
  bool disableFlagParsing = false;         // every argument reaches the handler as given
};

// The command of entry with its flags; its children, and theirs, follow on
// first use. The command points into entry, a constant table that outlives it.
std::unique_ptr<Command> buildCommand(const CommandEntry& entry);
// The same in lang ("en" or "ko") whatever the current language: for children
// made later in the language of their parent (Command::entryLanguage).
std::unique_ptr<Command> buildCommand(const CommandEntry& entry, std::string_view lang);

}  // namespace cli
