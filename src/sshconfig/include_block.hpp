// The Include of tarn's server file at the top of the user's ~/.ssh/config,
// between two marker comments so that it can be found and taken out again:
//   # >>> tarn ssh-config: ... (begin marker)
//   Include <path>
//   # <<< tarn ssh-config (end marker)
// At the top, the server blocks come before every block of the user's own
// (ssh takes the first value it meets). Every other byte stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace sshconfig {

inline constexpr std::string_view kIncludeBegin =
    "# >>> tarn ssh-config: the servers of ~/.tarn/config.yaml (`tarn ssh-config remove` takes this out)";
inline constexpr std::string_view kIncludeEnd = "# <<< tarn ssh-config";

// The three lines for `includeArgument` (already rendered), each ended by "\n".
std::string includeBlock(std::string_view includeArgument);

// The marker lines are found as an editor may leave them: indented, or with
// white space after them.

// Whether the content holds the marked block.
bool hasIncludeBlock(std::string_view content);

// The content with the marked block for `includeArgument`: put first when
// there is none (in the file's line ending), else in place of the one there.
// A begin marker without its end is an error: the block is not ours to
// guess at.
platform::Result<std::string> withIncludeBlock(std::string_view content, std::string_view includeArgument);

// The content without the marked block (its three lines and their line
// ends); nothing when there is none. A begin marker without its end is an
// error.
platform::Result<std::optional<std::string>> withoutIncludeBlock(std::string_view content);

// A line of the file: its 1-based number and its text.
struct NumberedLine {
  size_t number = 0;
  std::string text;
};

// When the content has no marked block (and no lone begin marker), the
// first Include line that names one of `names` (as the client reads its
// arguments): an include of the server file that withoutIncludeBlock cannot
// take out. Nothing otherwise.
std::optional<NumberedLine> unmarkedInclude(std::string_view content, const std::vector<std::string>& names);

}  // namespace sshconfig
