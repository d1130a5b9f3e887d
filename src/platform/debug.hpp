// The debug trace: with TARN_DEBUG set, one line on stderr for each outside
// program run and each Vault call, saying what was run or asked, how it ended
// and how long it took. Every line goes through debugLine, which makes control
// characters inert; callers describe a call with debugCommand (or debugMask
// for free text), which hides tokens, keys, PATs and certificate bodies.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when TARN_DEBUG is set to anything but "" or "0".
bool debugEnabled();

// When debugEnabled(), writes one line on stderr, in a single write:
//   tarn debug: <subject>: <what> -> <outcome> (<N> ms)
// with control characters in what and outcome shown as '?'. Nothing otherwise.
// `subject` says what kind of call it was ("run", "vault", "vault http", ...).
void debugLine(std::string_view subject, std::string_view what, std::string_view outcome,
               std::chrono::steady_clock::duration took);

// A command line for a debug line: the program and each argument, quoted for
// a POSIX shell where needed, each secret replaced by "***" (see debugMask).
std::string debugCommand(std::string_view program, const std::vector<std::string>& args);

// `text` with what could be a secret replaced by "***": the value of each
// NAME=VALUE (or -NAME=VALUE) word whose name speaks of a token, secret,
// password, PAT, key, certificate or signature; an SSH key or certificate body
// ("ssh-ed25519 AAAA..."); a PEM block from its BEGIN line on; a Vault or
// GitHub token ("hvs.", "s.", "ghp_", "github_pat_", ...); an Authorization
// header's value.
std::string debugMask(std::string_view text);

// While one is alive on a thread, run() (platform/process.hpp) writes no line
// of its own for that thread's runs: the caller writes one line for the whole
// call (a Vault call made through the client, say).
class DebugLineByCaller {
 public:
  DebugLineByCaller();
  ~DebugLineByCaller();
  DebugLineByCaller(const DebugLineByCaller&) = delete;
  DebugLineByCaller& operator=(const DebugLineByCaller&) = delete;
};

// True on a thread where a DebugLineByCaller is alive.
bool debugLineByCaller();

}  // namespace platform
