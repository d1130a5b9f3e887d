// Running independent tasks side by side while the user sees what a run of
// them one after another would show.
//
// A task that runs on a worker thread never writes to the tool's own streams:
// whatever it would print (printOut, printErr) and whatever the programs it
// runs write to a stream attached to ours or teed to it goes into the task's
// HeldOutput instead. The calling thread releases the tasks' held output in
// task order, so stdout and stderr receive exactly the bytes, in the order,
// that the tasks run one by one would have written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// Output kept back for later: chunks for stdout or stderr, in the order written.
class HeldOutput {
 public:
  void append(int fd, std::string_view bytes);
  // Writes every chunk to its stream through printOut / printErr (so into
  // the calling thread's own HeldOutput when it has one) and forgets them.
  void release();
  bool empty() const { return chunks_.empty(); }

 private:
  std::vector<std::pair<int, std::string>> chunks_;
};

// The current thread's HeldOutput; null when output goes to the streams.
HeldOutput* heldOutput();

// Makes `held` the current thread's HeldOutput for the object's lifetime.
class HoldOutput {
 public:
  explicit HoldOutput(HeldOutput* held);
  ~HoldOutput();
  HoldOutput(const HoldOutput&) = delete;
  HoldOutput& operator=(const HoldOutput&) = delete;

 private:
  HeldOutput* previous_;
};

// The text of a progress line for `done` of `total` tasks finished.
using ProgressText = std::function<std::string(size_t done, size_t total)>;

// Runs task(0) .. task(count - 1) with at most `bound` of them at a time, and
// returns the first failure in index order, or success.
//
// It behaves as the loop `for i: if (!task(i)) return that failure;` would,
// except for time: task i starts only while no task before it has failed;
// every task started is waited for before this returns; the output of tasks
// 0 .. i is released in order (see above), and that of tasks after the first
// failure, which the loop would not have run, is dropped. Tasks must not
// depend on each other's effects, and must not read the tool's stdin.
//
// `bound` 1 runs the tasks on the calling thread, one after another, their
// output going straight out (held only while a progress line is drawn). So
// does a call made from inside a task, without a progress line of its own:
// the enclosing task already holds a worker.
//
// With `progress` given and stderr a terminal, one line on stderr shows
// progress(finished, count), redrawn in place as tasks finish, and is erased
// before any held output is released and when this returns (a terminating
// signal erases it too). Without a terminal nothing is drawn.
Status forEachBounded(size_t count, size_t bound, const std::function<Status(size_t)>& task,
                      const ProgressText& progress = {});

}  // namespace platform
