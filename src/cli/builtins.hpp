// The commands the parser adds to every tree: help, completion and, only while
// a completion request is answered, the hidden request command.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace cli {

// Adds the help and completion commands, and the hidden completion request
// command when args ask for it, after the root's other children, when the
// root's children are first asked for. The parser's own flags are added to a
// command only when it runs or its help is shown, so start-up does no work for
// the rest of the tree.
void installBuiltins(Command& root, const std::vector<std::string>& args);

}  // namespace cli
