// Line input from the tool's standard input: a plain line (for confirmations)
// and a line typed with echo off (for tokens).
#pragma once

#include <string>

#include "platform/error.hpp"

namespace platform::terminal {

// Reads up to and including the next line feed. Input that ends before a
// line feed is the error "EOF", even when some text was read.
Result<std::string> readLine();
// The same, except that text ending without a line feed is a line too; only
// input that is already at its end is the error "EOF".
Result<std::string> readLineOrEnd();

// Whether the tool's standard output is a terminal (colour is for terminals only).
bool stdoutIsTerminal();

// Whether the environment lets the tool colour its output: NO_COLOR unset or
// empty, and TERM not "dumb".
bool colourAllowed();

// Whether what goes to stdout is coloured: stdout is a terminal and
// colourAllowed(). Output meant for programs (pipes, files, --json) never is.
bool colourOnStdout();

// Reads one line from the terminal on stdin with echo switched off; the line
// feed (and a carriage return before it) is not part of the result. Fails
// when stdin is not a terminal. The terminal's settings are restored on every
// way out, also when a signal such as Ctrl-C ends the process meanwhile.
Result<std::string> readHiddenLine();

}  // namespace platform::terminal
