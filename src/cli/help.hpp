// Help and usage output of a command, byte for byte as users and scripts
// see it.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace cli {

// The Long text (else the Short text) without trailing white space, an empty
// line, then the usage block.
std::string helpText(const Command& cmd);

// Usage:, Available Commands:, Flags: and the closing hint, separated by
// empty lines and ending with a newline.
std::string usageBlock(const Command& cmd);

// The Flags: section's lines, usage texts aligned three spaces after the
// longest left part.
std::string flagUsages(const std::vector<Flag>& flags);

// The children shown in help listings, sorted by name.
std::vector<const Command*> listedChildren(const Command& cmd);

std::string trimTrailingSpace(std::string_view text);

}  // namespace cli
