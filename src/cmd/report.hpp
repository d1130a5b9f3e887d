// How handlers print: a catalogue text filled with its values, as one line.
#pragma once

#include <string>

#include "i18n/text.hpp"
#include "platform/error.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace cmd {

// The text of key in the current language with args filled in.
using i18n::text;

// One line on stdout.
template <typename... Args>
void say(i18n::Key key, const Args&... args) {
  platform::printOut(text(key, args...) + "\n");
}

// The failure line on stderr; returns the failing exit status, 1. Its values
// may hold what an outside program or server said: every control character
// but a line break or a tab is shown inert.
template <typename... Args>
int fail(i18n::Key key, const Args&... args) {
  platform::printErr(platform::caretNotation(text(key, args...) + "\n"));
  return 1;
}

// The bare error as the failure line, inert the same way; returns 1.
inline int failWith(const platform::Error& err) {
  platform::printErr(platform::caretNotation(platform::formatf("%v\n", err)));
  return 1;
}

}  // namespace cmd
