// Yes/no questions on the terminal. White space around an answer is Unicode
// white space (ASCII blanks and the Unicode space characters) everywhere.
#pragma once

#include <optional>
#include <string_view>

#include "cli/command.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

// "yes" or "y" in any mix of case, with white space around it.
bool isYes(std::string_view reply);

// The first white-space-separated word is exactly "y" or "Y".
bool firstWordIsY(std::string_view reply);

// Prints the prompt (no line end) and reads one line: whether it is a yes by
// isYes. A line that cannot be read, end of input included, prints the
// failure line and gives nullopt. `answeredYes` (the command's --yes) gives
// true at once: no prompt, nothing read.
std::optional<bool> askYesNo(std::string_view prompt, bool answeredYes = false);

// Prints the prompt and reads one line, end of input counting as an empty
// line: whether it is a yes by firstWordIsY. `answeredYes` as above.
bool askYesDefaultNo(std::string_view prompt, bool answeredYes = false);

// Whether the command was given --yes (-y).
bool answeredYes(const cli::Invocation& inv);

}  // namespace cmd
