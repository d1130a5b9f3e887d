// "Did you mean this?" for a mistyped sub-command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace cli {

// Edit distance (insertions, deletions, substitutions) between two texts,
// byte by byte, optionally ignoring ASCII case.
int editDistance(std::string_view a, std::string_view b, bool ignoreCase);

// Listed children of cmd, in registration order, whose name is at most two
// edits away from the typed word (ignoring case) or starts with it.
std::vector<std::string> suggestionsFor(const Command& cmd, std::string_view typed);

// "\n\nDid you mean this?\n\t<name>\n..." or nothing.
std::string suggestionText(const Command& cmd, std::string_view typed);

}  // namespace cli
