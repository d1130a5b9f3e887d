#include "platform/parallel.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/signals.hpp"

namespace platform {
namespace {

thread_local HeldOutput* currentHeld = nullptr;

// Set while a progress line stands on the terminal, for the signal hook.
std::atomic<bool> progressDrawn{false};

constexpr std::string_view kEraseLine = "\r\033[K";

// Async-signal-safe: a terminating signal must not leave the line behind.
void eraseProgressOnSignal() {
  if (progressDrawn.load()) (void)!::write(STDERR_FILENO, kEraseLine.data(), kEraseLine.size());
}

// The one line of progress on a terminal's stderr. Writes go straight to the
// descriptor: a progress line that cannot be drawn is no failure of the command.
class ProgressLine {
 public:
  ProgressLine(ProgressText text, size_t total) : text_(std::move(text)), total_(total) {
    shown_ = text_ && ::isatty(STDERR_FILENO) == 1 && signals::registerHook(eraseProgressOnSignal).has_value();
  }
  ~ProgressLine() {
    erase();
    if (shown_) signals::unregisterHook(eraseProgressOnSignal);
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return shown_; }

  void draw(size_t done) {
    if (!shown_) return;
    std::string line = "\r" + text_(done, total_) + "\033[K";
    (void)fs::writeAll(STDERR_FILENO, line);
    progressDrawn.store(true);
  }

  void erase() {
    if (!shown_ || !progressDrawn.exchange(false)) return;
    (void)fs::writeAll(STDERR_FILENO, kEraseLine);
  }

 private:
  ProgressText text_;
  size_t total_;
  bool shown_ = false;
};

// Tasks one after another on this thread. With a progress line each task's
// output is held, so that nothing is written across the line.
Status runInline(size_t count, const std::function<Status(size_t)>& task, ProgressLine& progress) {
  progress.draw(0);
  for (size_t i = 0; i < count; ++i) {
    Status status;
    if (progress.shown()) {
      HeldOutput held;
      {
        HoldOutput hold(&held);
        status = task(i);
      }
      if (!held.empty()) {
        progress.erase();
        held.release();
      }
    } else {
      status = task(i);
    }
    if (!status) return status;
    progress.draw(i + 1);
  }
  return {};
}

}  // namespace

void HeldOutput::append(int fd, std::string_view bytes) {
  if (bytes.empty()) return;
  // Consecutive writes to one stream become one chunk.
  if (!chunks_.empty() && chunks_.back().first == fd) {
    chunks_.back().second.append(bytes);
  } else {
    chunks_.emplace_back(fd, std::string(bytes));
  }
}

void HeldOutput::release() {
  auto chunks = std::move(chunks_);
  chunks_.clear();
  for (const auto& [fd, bytes] : chunks) {
    if (fd == STDOUT_FILENO) {
      printOut(bytes);
    } else {
      printErr(bytes);
    }
  }
}

HeldOutput* heldOutput() { return currentHeld; }

HoldOutput::HoldOutput(HeldOutput* held) : previous_(currentHeld) { currentHeld = held; }
HoldOutput::~HoldOutput() { currentHeld = previous_; }

Status forEachBounded(size_t count, size_t bound, const std::function<Status(size_t)>& task,
                      const ProgressText& progressText) {
  const bool nested = heldOutput() != nullptr;
  ProgressLine progress(nested ? ProgressText() : progressText, count);
  if (nested || bound <= 1 || count <= 1) return runInline(count, task, progress);

  struct Slot {
    bool done = false;
    Status status;
    HeldOutput output;
  };
  std::vector<Slot> slots(count);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;             // the next task to start
  size_t firstFailed = count;  // the lowest index that failed so far
  size_t finished = 0;

  auto work = [&] {
    for (;;) {
      size_t i;
      {
        std::lock_guard lock(mutex);
        // A failure before `next` ends the loop a sequential run would make.
        if (next >= count || firstFailed < next) return;
        i = next++;
      }
      Status status;
      {
        HoldOutput hold(&slots[i].output);
        status = task(i);
      }
      {
        std::lock_guard lock(mutex);
        if (!status && i < firstFailed) firstFailed = i;
        slots[i].status = std::move(status);
        slots[i].done = true;
        ++finished;
      }
      changed.notify_all();
    }
  };

  std::vector<std::jthread> workers;
  const size_t wanted = std::min(bound, count);
  workers.reserve(wanted);
  for (size_t k = 0; k < wanted; ++k) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for still do all the work
    }
  }
  if (workers.empty()) return runInline(count, task, progress);

  // Task i's output goes out once tasks 0 .. i-1 are out; the first failure
  // in index order ends the releasing (the tasks still running are joined
  // when `workers` goes).
  Status result;
  size_t shownFinished = 0;
  progress.draw(0);
  std::unique_lock lock(mutex);
  for (size_t released = 0; released < count;) {
    changed.wait(lock, [&] { return slots[released].done || finished != shownFinished; });
    const bool ready = slots[released].done;
    const size_t nowFinished = finished;
    lock.unlock();
    bool erased = false;
    if (ready) {
      if (!slots[released].output.empty()) {
        progress.erase();
        erased = true;
        slots[released].output.release();
      }
      if (!slots[released].status) {
        result = slots[released].status;
        lock.lock();
        break;
      }
      ++released;
    }
    if (erased || nowFinished != shownFinished) progress.draw(nowFinished);
    shownFinished = nowFinished;
    lock.lock();
  }
  lock.unlock();
  workers.clear();
  return result;
}

}  // namespace platform
