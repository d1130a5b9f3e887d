// Running outside programs: found through PATH, an explicit argument list,
// never a shell. Each standard stream is per call attached to ours, collected,
// both at once (tee), or the null device. The child starts with the default disposition of
// SIGPIPE (which the tool itself ignores) and shares the tool's process group,
// so Ctrl-C reaches both; a run with a time limit and no attached stdin has a
// group of its own (RunSpec::timeout). On a thread with a HeldOutput (platform/parallel.hpp)
// whatever would reach our stdout or stderr, attached or teed, is held there
// instead, through a pipe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform {

enum class StreamMode {
  kAttach,   // share the tool's own stream
  kCollect,  // read into memory (stdin: feed RunSpec::input)
  kNull,     // the null device (output discarded)
  kTee,      // stdout/stderr only: collected, and each chunk also copied to ours unchanged as it comes
};

struct RunSpec {
  std::string program;            // a name looked up in PATH, or a path with '/'
  std::vector<std::string> args;  // without the program name
  // stdin: Null by default, so a child never reads the user's terminal by
  // accident; Collect feeds `input` and then closes the pipe (also when the
  // child stops reading early); Attach shares ours.
  StreamMode in = StreamMode::kNull;
  // stdout and stderr: Attach by default (the user sees them as they come);
  // Collect gathers them into RunResult::out / err; Null discards them; Tee
  // gathers them and passes them on to the tool's own stream as well (so the
  // user sees a message the caller also reads). Tee of stdin is Null.
  StreamMode out = StreamMode::kAttach;
  StreamMode err = StreamMode::kAttach;
  bool mergeErrIntoOut = false;  // with out == Collect: both streams into `out`, in the order written; `err` unused
  std::string input;             // written to stdin when in == Collect
  // The child is killed (SIGKILL) once it has run this long, and the call
  // returns at once: what it wrote so far is kept, a grandchild still holding
  // a pipe open does not keep the call waiting. Unset: no limit. Unless stdin
  // is attached, a child with a limit runs in a process group of its own, and
  // the whole group is killed at the deadline (no orphaned grandchildren).
  std::optional<std::chrono::milliseconds> timeout;
  // The child's whole environment, "NAME=value" each, instead of the tool's.
  std::optional<std::vector<std::string>> env;
};

struct RunResult {
  std::string out;  // collected stdout
  std::string err;  // collected stderr
  // Empty on exit status 0. Otherwise "exit status N", "signal: killed",
  // "timed out after N ms", or a start failure such as:
  // exec: "vault": executable file not found in $PATH
  std::optional<Error> error;
  int exitCode = -1;      // -1 when the program did not start or died by a signal
  bool timedOut = false;  // killed for running past RunSpec::timeout; error "timed out after N ms"

  bool ok() const { return !error.has_value(); }
  Status status() const { return error ? Status(fail(*error)) : Status(); }
};

// Starts the program, feeds and drains the collected streams together (no
// pipe can fill up and stall the child), and waits for it to end. With
// TARN_DEBUG set, writes one debug line for the run (platform/debug.hpp):
// the command with secrets masked, how it ended and how long it took; never
// its input or output.
RunResult run(const RunSpec& call);

// How a run ended, for a debug line: "exit status 0", or the run's error.
std::string runOutcome(const RunResult& result);

// Replaces the tool with the program at `path` (a path, not looked up), run
// with `args` after its name and the tool's own streams and environment:
// stdin reaches it unread. The signals the tool ignores while running
// children (SIGPIPE) and the signal mask are back to their defaults first.
// Returns only when the program cannot be started.
Status execProgram(const std::string& path, const std::vector<std::string>& args);

// Resolves a program name the way run() does; the error is the start failure.
Result<std::string> lookPath(const std::string& program);

}  // namespace platform
