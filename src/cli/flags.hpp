// Flag parsing for one command: long and short forms, values attached or in
// the next word, combined short booleans, list flags that accumulate, "--".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "platform/error.hpp"

namespace cli {

// Adds the parser's own flags to a command unless already there: --help/-h on
// every command, --version/-v on a command that carries a version string.
void addDefaultFlags(Command& cmd);
void addDefaultFlagsToTree(Command& root);

// Parses args against the command's flags, setting their values, and returns
// the positional arguments in order. The first malformed or unknown flag stops
// parsing with the parser's standard message.
platform::Result<std::vector<std::string>> parseFlags(Command& cmd, const std::vector<std::string>& args);

// "-t, --type", or "--type" for a flag without shorthand.
std::string flagDisplayName(const Flag& flag);

// The boolean spellings the parser accepts: 1 t T TRUE true True and their
// false counterparts.
platform::Result<bool> parseBool(std::string_view text);

// One value of a list flag: comma-separated fields, a field may be
// double-quoted to hold commas ("a,b" stays one field, "" inside quotes is a
// quote).
platform::Result<std::vector<std::string>> splitListValue(std::string_view text);

// Quoted form of a single byte taken as a character: 'x', '\n'.
std::string quoteChar(char c);

}  // namespace cli
