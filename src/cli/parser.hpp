// Dispatch of one invocation over the command tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace cli {

struct Found {
  Command* command = nullptr;
  std::vector<std::string> args;     // what is left after the command names
  std::optional<std::string> error;  // an unknown sub-command of a group
};

// Descends the tree by exact child names: each time, the first word that is
// neither a flag nor a flag's value names the next child. Flags stay in args.
Found findCommand(Command& root, const std::vector<std::string>& args);

// A flag word that takes its value from the next word: a known flag of cmd
// that is not a boolean, given without "=" ("--type rsa", "-t rsa").
bool ownsNextWord(const Command& cmd, std::string_view word);

// Indices of the words that are neither flags nor flag values, up to "--".
// Only a known flag of cmd that takes a value owns the next word.
std::vector<size_t> commandWordIndices(const Command& cmd, const std::vector<std::string>& args);

// Runs the command reached: parses flags, answers help and version, applies
// the argument rule and calls the handler. Returns the exit status.
int runCommand(Command& cmd, const std::vector<std::string>& args);

}  // namespace cli
