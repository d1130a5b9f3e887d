// Shell completion: the scripts printed by "tarn completion <shell>" and the
// hidden request command they call.
//
// Protocol: the scripts run `tarn __complete <words...>` with the words typed
// after the program name up to the cursor, the last one being the word under
// completion (empty after a blank). The answer is one candidate per line,
// "value" or "value<TAB>description"; the scripts drop the descriptions when
// made with --no-descriptions. Nothing is ever evaluated by the shell.
// Where the word is a path, the whole answer is one line naming the kind
// (kShellDirectories, kShellFiles) and the shell completes it itself; such a
// line starts with a tab, which no candidate does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace cli {

inline constexpr std::string_view kCompleteRequest = "__complete";
inline constexpr std::string_view kShellDirectories = "\t:directories";
inline constexpr std::string_view kShellFiles = "\t:files";

// The candidates for the last of words, which follow the program name.
std::vector<std::string> completeWords(Command& root, const std::vector<std::string>& words);

// Handler of the hidden request command: prints completeWords over its args.
int runCompletionRequest(const Invocation& inv);

// The script for "bash", "zsh", "fish" or "powershell" completing program.
std::string completionScript(std::string_view shell, std::string_view program, bool descriptions);

}  // namespace cli
