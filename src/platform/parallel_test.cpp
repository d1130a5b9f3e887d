#include "platform/parallel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/format.hpp"
#include "platform/process.hpp"

namespace platform {
namespace {

using std::chrono::milliseconds;

// Polls until `done` holds: true once it does, false after 30 s, which no
// loaded machine needs and a fault still ends.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// The threads of this process.
size_t threadCount() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// Our stdout and stderr pointed at files while the object lives; read back
// with out() / err() after it is gone.
class CapturedStreams {
 public:
  CapturedStreams() : dir_(::testing::TempDir()) {
    std::fflush(nullptr);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      saved_[fd - 1] = ::dup(fd);
      int file = ::open(path(fd).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(file, fd);
      ::close(file);
    }
  }
  ~CapturedStreams() { restore(); }
  void restore() {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      if (saved_[fd - 1] < 0) continue;
      ::dup2(saved_[fd - 1], fd);
      ::close(saved_[fd - 1]);
      saved_[fd - 1] = -1;
    }
  }
  std::string out() const { return slurp(path(STDOUT_FILENO)); }
  std::string err() const { return slurp(path(STDERR_FILENO)); }

 private:
  // Per process: ctest runs the cases of this file side by side, each in its own process.
  std::string path(int fd) const {
    return dir_ + (fd == STDOUT_FILENO ? "/parallel-out." : "/parallel-err.") + std::to_string(::getpid());
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string dir_;
  int saved_[2] = {-1, -1};
};

// A task that prints through both of our own channels and a child program
// attached to our streams, and one whose stderr is teed, taking longer the
// lower its index, so tasks run side by side end in reverse order.
Status noisyTask(size_t i, size_t count) {
  std::this_thread::sleep_for(milliseconds(15 * (count - i)));
  const std::string n = std::to_string(i);
  printOut("own out " + n + "\n");
  auto attached =
      run(RunSpec{.program = "sh", .args = {"-c", "echo child out " + n + "; echo child err " + n + " >&2"}});
  if (!attached.ok()) return attached.status();
  auto teed = run(RunSpec{.program = "sh",
                          .args = {"-c", "printf 'teed " + n + "'; printf 'teed err " + n + "\\n' >&2"},
                          .out = StreamMode::kCollect,
                          .err = StreamMode::kTee});
  if (teed.out != "teed " + n || teed.err != "teed err " + n + "\n") return fail("collected copy lost for " + n);
  printErr("own err " + n + "\n");
  return {};
}

// What the tasks 0 .. last print when they run one after another.
std::pair<std::string, std::string> sequentialOutput(size_t last) {
  std::string out, err;
  for (size_t i = 0; i <= last; ++i) {
    const std::string n = std::to_string(i);
    out += "own out " + n + "\nchild out " + n + "\n";
    err += "child err " + n + "\nteed err " + n + "\nown err " + n + "\n";
  }
  return {out, err};
}

TEST(ForEachBounded, OutputIsReleasedInTaskOrderWhateverTheOrderOfFinishing) {
  constexpr size_t kCount = 6;
  const auto [wantOut, wantErr] = sequentialOutput(kCount - 1);
  for (size_t bound : {size_t{1}, size_t{3}, kCount}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    Status status;
    CapturedStreams streams;
    status = forEachBounded(kCount, bound, [&](size_t i) { return noisyTask(i, kCount); });
    streams.restore();
    EXPECT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(streams.out(), wantOut);
    EXPECT_EQ(streams.err(), wantErr);
  }
}

TEST(ForEachBounded, FirstFailureInIndexOrderDecidesAndLaterOutputIsDropped) {
  // Tasks 2 and 4 fail; 4 fails first in time (task 2 waits for it). Task 2's
  // failure is the one a sequential run reports, with the output of tasks
  // 0 .. 2 and no more.
  constexpr size_t kCount = 6;
  std::mutex mutex;
  std::set<size_t> finished;
  std::atomic<size_t> started{0};
  std::atomic<bool> fourFailed{false};
  CapturedStreams streams;
  Status status = forEachBounded(kCount, kCount, [&](size_t i) -> Status {
    // All six are under way before any of them fails.
    ++started;
    if (!waitFor([&] { return started.load() == kCount; })) return fail("the tasks never were under way together");
    Status s = noisyTask(i, kCount);
    if (i == 2 && !waitFor([&] { return fourFailed.load(); })) return fail("task 4 never failed");
    {
      std::lock_guard lock(mutex);
      finished.insert(i);
    }
    if (i == 4) fourFailed = true;
    if (i == 2 || i == 4) return fail("task " + std::to_string(i) + " failed");
    return s;
  });
  streams.restore();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "task 2 failed");
  const auto [wantOut, wantErr] = sequentialOutput(2);
  EXPECT_EQ(streams.out(), wantOut);
  EXPECT_EQ(streams.err(), wantErr);
  // Every task started was waited for before returning.
  EXPECT_EQ(finished.size(), kCount);
}

TEST(ForEachBounded, NoTaskStartsAfterAnEarlierOneFailed) {
  // Bound 2: task 1 fails at once while task 0 still runs; the worker that
  // ran task 1 must not go on to task 2, nor may any other. Task 0 ends only
  // once the other worker has left (its thread is gone), so the failure is
  // known before a worker is free again.
  std::mutex mutex;
  std::vector<size_t> started;
  std::atomic<bool> zeroDone{false};
  const size_t threadsBefore = threadCount();
  Status status = forEachBounded(8, 2, [&](size_t i) -> Status {
    {
      std::lock_guard lock(mutex);
      started.push_back(i);
    }
    if (i == 1) return fail("one");
    if (i == 0) {
      if (!waitFor([&] { return threadCount() == threadsBefore + 1; })) return fail("the other worker never left");
      zeroDone = true;
    }
    return {};
  });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "one");
  EXPECT_EQ(std::set<size_t>(started.begin(), started.end()), (std::set<size_t>{0, 1}));
  EXPECT_TRUE(zeroDone) << "the task still running was not waited for";
}

TEST(ForEachBounded, RunsUpToTheBoundAtOnceAndNoMore) {
  struct Case {
    size_t count, bound, wantPeak;
  };
  for (const Case& c : {Case{12, 3, 3}, Case{4, 8, 4}, Case{5, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.count) + " tasks, bound " + std::to_string(c.bound));
    std::atomic<size_t> running{0}, peak{0};
    Status status = forEachBounded(c.count, c.bound, [&](size_t) -> Status {
      size_t now = ++running;
      size_t seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // The first tasks wait until the bound is reached; each then stays a
      // while, in which one more run at once would be counted.
      if (!waitFor([&] { return peak.load() >= c.wantPeak; })) return fail("the bound was never reached");
      std::this_thread::sleep_for(milliseconds(40));
      --running;
      return {};
    });
    EXPECT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(peak.load(), c.wantPeak);
  }
}

TEST(ForEachBounded, OneAtATimeAndNestedCallsStayOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::vector<size_t> order;
  Status status = forEachBounded(4, 1, [&](size_t i) -> Status {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(heldOutput(), nullptr) << "one at a time, output goes straight out";
    order.push_back(i);
    return {};
  });
  EXPECT_TRUE(status.has_value());
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));

  // Inside a task, an inner series runs on that task's thread, in order,
  // and its output joins the task's own in the order written.
  CapturedStreams streams;
  status = forEachBounded(3, 3, [&](size_t i) -> Status {
    const auto worker = std::this_thread::get_id();
    printOut(std::to_string(i) + ":");
    Status inner = forEachBounded(3, 3, [&](size_t j) -> Status {
      if (std::this_thread::get_id() != worker) return fail("inner task left its thread");
      std::this_thread::sleep_for(milliseconds(5 * (3 - j)));
      printOut(std::to_string(j));
      return {};
    });
    printOut(" ");
    return inner;
  });
  streams.restore();
  EXPECT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(streams.out(), "0:012 1:012 2:012 ");
}

TEST(ForEachBounded, NoProgressLineWithoutATerminal) {
  CapturedStreams streams;
  Status status = forEachBounded(
      20, 4, [](size_t) -> Status { return {}; },
      [](size_t done, size_t total) { return "Reading " + std::to_string(done) + "/" + std::to_string(total); });
  streams.restore();
  EXPECT_TRUE(status.has_value());
  EXPECT_EQ(streams.err(), "");
}

}  // namespace
}  // namespace platform
