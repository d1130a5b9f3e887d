// The manual page tarn(1), in roff, written from the command tree itself so
// that it says what --help says: every command that is not hidden, with its
// usage line, help texts and flags, then the environment, files, exit status
// and related programs.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.hpp"

namespace man {

// The page for a tree as the program runs it (the parser's built-in commands
// and the root's --help/--version included). `lang` is "en" or "ko" and picks
// the language of the page's own headings and prose; the command texts are
// the tree's. `date` goes into the title line as given.
std::string renderPage(cli::Command& root, std::string_view lang, std::string_view date);

// Text made safe for a roff text line: backslashes and hyphen-minus signs
// escaped, and a "\&" before a leading '.' or '\'' so no line reads as a
// request. Line ends are kept.
std::string escape(std::string_view text);

}  // namespace man
