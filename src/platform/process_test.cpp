/*
 * Runs small shell commands and standard tools through run() and compares the whole result: text
 * collected, error message, exit code, time-out flag. The tests build a RunSpec, often with sh(),
 * adjust a field or two and then read the RunResult; several loop over a table of cases. Effects
 * that a RunResult can't show are observed from outside: our own stdout and stderr are pointed at
 * files, background processes write their pids to a file, and /proc tells the process group. The
 * PATH tests build their own directories and also call lookPath() directly. Real programs and real
 * time limits are used, so the slowest cases wait for their deadline of two seconds.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "scoped_env.hpp"

namespace platform {
namespace {

// Both output streams are collected, so a script's text never reaches the test's own output; stdin
// keeps its default, the null device. Tests that need other wiring change the returned spec before
// running it.
RunSpec sh(std::string script) {
  return RunSpec{
      .program = "sh", .args = {"-c", std::move(script)}, .out = StreamMode::kCollect, .err = StreamMode::kCollect};
}

TEST(Process, ExitAndSignalTexts) {
  struct Case {
    std::string script;
    std::optional<std::string> error;
    int exitCode;
  };
  // `$$` is the shell's own pid, so the last two scripts make the shell die by a signal. There is
  // no exit status then, and exitCode keeps its initial -1.
  const Case cases[] = {
      {"exit 0", std::nullopt, 0},
      {"exit 3", "exit status 3", 3},
      {"exit 255", "exit status 255", 255},
      {"kill -KILL $$", "signal: killed", -1},
      {"kill -TERM $$", "signal: terminated", -1},
  };
  for (const Case& c : cases) {
    RunResult r = run(sh(c.script));
    SCOPED_TRACE(c.script);
    EXPECT_EQ(r.ok(), !c.error.has_value());
    if (c.error) {
      // ASSERT rather than EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->message, *c.error);
      EXPECT_FALSE(r.status());
    } else {
      EXPECT_TRUE(r.status());
    }
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

// The lookup fails before a child is spawned, so the result carries the lookup's error and
// otherwise its initial values.
TEST(Process, ProgramNotFound) {
  RunResult r = run(RunSpec{.program = "nonexistent-prog", .out = StreamMode::kCollect});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "exec: \"nonexistent-prog\": executable file not found in $PATH");
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.out, "");
}

TEST(Process, StreamsCollectedApartOrMergedInWriteOrder) {
  // The writes alternate between the two streams. Apart, each pipe keeps just its own order;
  // merged, both descriptors lead to one pipe, so the interleaving survives as o1 e1 o2 e2.
  const std::string script = "printf 'o1 '; printf 'e1 ' >&2; printf 'o2 '; printf 'e2' >&2";
  RunResult apart = run(sh(script));
  EXPECT_TRUE(apart.ok());
  EXPECT_EQ(apart.out, "o1 o2 ");
  EXPECT_EQ(apart.err, "e1 e2");

  RunSpec call = sh(script);
  call.mergeErrIntoOut = true;
  RunResult merged = run(call);
  EXPECT_TRUE(merged.ok());
  EXPECT_EQ(merged.out, "o1 e1 o2 e2");
  // A merged run opens no stderr pipe, so nothing can arrive here.
  EXPECT_EQ(merged.err, "");

  RunSpec failing = sh("echo partial; echo why >&2; exit 4");
  RunResult f = run(failing);
  EXPECT_EQ(f.out, "partial\n") << "output is kept when the program fails";
  EXPECT_EQ(f.err, "why\n");
  EXPECT_EQ(f.error->message, "exit status 4");
}

// Points one of our own streams at a file for the lifetime of the object.
class RedirectedStream {
 public:
  // The duplicate in saved_ is taken before dup2 replaces fd_, or the original stream would be
  // lost. The flush sends text already buffered by stdio to its old destination instead of the
  // file. O_TRUNC lets a later redirection reuse the same path and start empty.
  RedirectedStream(int fd, const std::string& path) : fd_(fd), saved_(::dup(fd)) {
    std::fflush(nullptr);
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, fd_);
    ::close(file);
  }
  // dup2 closes the file behind fd_ as it puts the original stream back, so only the duplicate is
  // left to close.
  ~RedirectedStream() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_, saved_;
};

// Binary mode keeps the bytes as written; a file that can't be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Process, TeeCollectsAndPassesOnUnchanged) {
  const std::string dir = ::testing::TempDir();
  const std::string seenErr = dir + "/tee-err", seenOut = dir + "/tee-out";
  // More than one pipe's worth, so the copy is made chunk by chunk; no line
  // end at the close, so nothing is added or reflowed.
  const std::string big(200000, 'z');
  RunResult r;
  {
    // The redirections live in an inner scope so that both streams are restored before the checks,
    // whose failure messages go to stdout. The child writes 20 + 200000 bytes to stderr; with a
    // read buffer of 65536 bytes that takes at least four reads.
    RedirectedStream err(STDERR_FILENO, seenErr);
    RedirectedStream out(STDOUT_FILENO, seenOut);
    r = run(RunSpec{.program = "sh",
                    .args = {"-c",
                             "printf 'No value found at x\\n' >&2; head -c 200000 /dev/zero | tr '\\0' z >&2;"
                             " echo '{}'; exit 2"},
                    .out = StreamMode::kCollect,
                    .err = StreamMode::kTee});
  }
  EXPECT_EQ(r.error->message, "exit status 2");
  EXPECT_EQ(r.err, "No value found at x\n" + big);
  EXPECT_EQ(slurp(seenErr), r.err) << "the user's stderr gets exactly what the child wrote";
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(slurp(seenOut), "") << "a collected stdout is not passed on";

  {
    // Now stdout is the teed stream and stderr is discarded. The text has no final newline, which
    // must show up in neither copy.
    RedirectedStream out(STDOUT_FILENO, seenOut);
    r = run(
        RunSpec{.program = "sh", .args = {"-c", "printf 'a\\nb'"}, .out = StreamMode::kTee, .err = StreamMode::kNull});
  }
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "a\nb");
  EXPECT_EQ(slurp(seenOut), "a\nb");
}

TEST(Process, StdinFedOrNull) {
  struct Case {
    StreamMode in;
    std::string input, want;
  };
  // Empty collected input closes the pipe at once, so cat sees end of file instead of waiting.
  // With kNull the input field is not passed on at all.
  const Case cases[] = {
      {StreamMode::kCollect, "token\nsecond line", "token\nsecond line"},
      {StreamMode::kCollect, "", ""},
      {StreamMode::kNull, "ignored", ""},
  };
  for (const Case& c : cases) {
    RunResult r = run(RunSpec{.program = "cat", .in = c.in, .out = StreamMode::kCollect, .input = c.input});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out, c.want);
  }
  // /proc/self is readlink itself here, which inherits its stdin from the shell; the answer is
  // therefore the file the runner opened for the child.
  RunSpec where = sh("readlink /proc/self/fd/0");
  where.in = StreamMode::kNull;
  EXPECT_EQ(run(where).out, "/dev/null\n");
}

// Several megabytes on every stream at once: a runner that reads one stream to
// its end before the other, or writes all of stdin before reading, would hang.
TEST(Process, LargeStreamsDoNotDeadlock) {
  ::alarm(120);  // a hang kills the test binary instead of stalling the run
  const size_t size = 5 * 1024 * 1024;
  // stderr is filled first, then stdout, then stderr again, so neither stream can be read to its
  // end before the other is drained.
  RunResult both = run(sh("head -c " + std::to_string(size) + " /dev/zero >&2; head -c " + std::to_string(size) +
                          " /dev/zero; head -c 1000 /dev/zero >&2"));
  EXPECT_TRUE(both.ok());
  EXPECT_EQ(both.out.size(), size);
  EXPECT_EQ(both.err.size(), size + 1000);

  std::string input(size, 'x');
  for (size_t i = 0; i < input.size(); i += 4096) input[i] = '\n';
  // cat writes while it is still being fed: once its output pipe is full it stops reading, so
  // feeding 5 MiB works only if output is drained in between.
  RunResult echoed =
      run(RunSpec{.program = "cat", .in = StreamMode::kCollect, .out = StreamMode::kCollect, .input = input});
  EXPECT_TRUE(echoed.ok());
  EXPECT_EQ(echoed.out.size(), input.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
  EXPECT_TRUE(echoed.out == input);
  ::alarm(0);
}

// The tool ignores SIGPIPE to see EPIPE as an error; its children must not
// inherit that. A child that stops reading its input early does not end the run.
TEST(Process, ChildGetsDefaultSigpipeAndMayCloseItsInput) {
  ::signal(SIGPIPE, SIG_IGN);
  // An ignored signal stays ignored across exec. If the child inherited that, the kill would do
  // nothing and "survived" would be printed.
  RunResult r = run(sh("kill -PIPE $$; echo survived"));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "signal: broken pipe");
  EXPECT_EQ(r.out, "");

  // head leaves after 3 of 1048576 bytes, more than the pipe holds, so a later write fails with
  // EPIPE. The runner then drops its end of stdin, and head's exit status 0 decides the result.
  RunResult early = run(RunSpec{.program = "head",
                                .args = {"-c", "3"},
                                .in = StreamMode::kCollect,
                                .out = StreamMode::kCollect,
                                .input = std::string(1 << 20, 'y')});
  // The streamed message is evaluated only when the check fails, and then error is set.
  EXPECT_TRUE(early.ok()) << early.error->message;
  EXPECT_EQ(early.out, "yyy");
}

TEST(Process, TimeLimitKillsTheChildAndReturnsPromptly) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::string script;
    StreamMode streams;
    bool timedOut;
    std::string out;
  };
  // The limit is 2 s, time enough for a shell to print a line even on a
  // loaded machine; a child that finishes is given far more than it needs.
  // The programs that do not finish would run for 120 s, so a run back
  // within a minute did not wait for them.
  const std::string grandchild = ::testing::TempDir() + "/grandchild." + std::to_string(::getpid());
  // `exec` makes sleep take over the shell's pid, so the kill hits sleep directly. With no pipes
  // the deadline is kept while waiting for the child, otherwise while pumping. In the last case
  // the shell has already ended, yet the run counts as timed out because its stdout was still open
  // at the deadline.
  const Case cases[] = {
      {"finishes in time", "echo done", StreamMode::kCollect, false, "done\n"},
      {"still running, output kept", "echo started; exec sleep 120", StreamMode::kCollect, true, "started\n"},
      {"no pipes to watch", "exec sleep 120", StreamMode::kNull, true, ""},
      // The child ends but leaves a grandchild holding its stdout open.
      {"grandchild holds the pipe", "sleep 120 & echo $! >'" + grandchild + "'; echo left", StreamMode::kCollect, true,
       "left\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSpec call = sh(c.script);
    call.out = call.err = c.streams;
    call.timeout = milliseconds(c.timedOut ? 2000 : 60000);
    auto start = std::chrono::steady_clock::now();
    RunResult r = run(call);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_EQ(r.timedOut, c.timedOut);
    EXPECT_EQ(r.out, c.out);
    if (c.timedOut) {
      // The clock was read before run() set its deadline, so a shorter time would mean the child
      // was killed early.
      EXPECT_GE(took, milliseconds(2000));
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->message, "timed out after 2000 ms");
      EXPECT_EQ(r.exitCode, -1);
    } else {
      EXPECT_TRUE(r.ok()) << r.error->message;
    }
  }
  std::ifstream pidFile(grandchild);
  // Removes the background sleep should it still be there. The pid must be positive: kill with 0
  // would signal our own process group.
  if (pid_t pid = 0; pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
  std::filesystem::remove(grandchild);
}

// True once `pid` has ended (or is no more), waiting at most `limit` for it.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
  // A pidfd becomes readable when its process ends, and unlike waitpid it works for a process that
  // is not our child. ESRCH means the process is already gone; another failure to open it counts
  // as not ended.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  ::close(fd);
  return ready == 1;
}

TEST(Process, TimeLimitKillsWhatTheChildStarted) {
  // The shell waits on a background sleep of 120 s; at the deadline both go.
  // Left behind, the sleep would still be there a minute later.
  const std::string pidPath = ::testing::TempDir() + "/sleeper." + std::to_string(::getpid());
  struct Case {
    const char* what;
    StreamMode out;
  };
  const Case cases[] = {
      {"output collected", StreamMode::kCollect},
      {"no pipes to watch", StreamMode::kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second case could read the pid left by the first.
    std::filesystem::remove(pidPath);
    // `$!` is the pid of the background sleep, and `wait` keeps the shell running until the
    // deadline.
    RunSpec call = sh("sleep 120 & echo $! >'" + pidPath + "'; wait");
    call.out = call.err = c.out;
    call.timeout = std::chrono::milliseconds(2000);
    RunResult r = run(call);
    EXPECT_TRUE(r.timedOut);
    std::ifstream pidFile(pidPath);
    pid_t pid = 0;
    ASSERT_TRUE(pidFile >> pid && pid > 0);
    // run() reaps only the shell, so the killed sleep may need a moment more to disappear.
    bool gone = endsWithin(pid, std::chrono::seconds(60));
    if (!gone) ::kill(pid, SIGKILL);
    EXPECT_TRUE(gone) << "the background sleep outlived the time-out";
  }
  std::filesystem::remove(pidPath);
}

TEST(Process, OwnProcessGroupOnlyForTimedRunsOffTheTerminal) {
  // The shell prints its pid and its process group (field 5 of /proc/PID/stat).
  struct Case {
    const char* what;
    StreamMode in;
    bool timed;
    bool ownGroup;
  };
  const Case cases[] = {
      {"timed, stdin null", StreamMode::kNull, true, true},
      {"timed, stdin fed", StreamMode::kCollect, true, true},
      {"timed, stdin attached", StreamMode::kAttach, true, false},
      {"no limit", StreamMode::kNull, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Inside `$(...)`, `$$` still names the outer shell, so both numbers describe the child that
    // was spawned.
    RunSpec call = sh("echo $$ $(cut -d' ' -f5 /proc/$$/stat)");
    call.in = c.in;
    // Fed only in the kCollect case; the script never reads it.
    call.input = "x";
    if (c.timed) call.timeout = std::chrono::milliseconds(60000);
    RunResult r = run(call);
    ASSERT_TRUE(r.ok()) << r.error->message;
    long pid = 0, pgid = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%ld %ld", &pid, &pgid), 2) << r.out;
    // A group leader's group id equals its own pid; otherwise the child must be in the group of
    // the test process.
    EXPECT_EQ(pgid, c.ownGroup ? pid : static_cast<long>(::getpgrp()));
  }
}

TEST(Process, GivenEnvironmentReplacesOurs) {
  testing_support::ScopedEnv env("TARN_PROCESS_TEST_INHERITED", "leaked");
  RunSpec call = sh("echo \"[$FOO][$TARN_PROCESS_TEST_INHERITED][$PATH]\"");
  // A path with a slash skips the PATH lookup. The script needs only the shell's builtin echo, so
  // the useless PATH given to the child does no harm.
  call.program = "/bin/sh";
  call.env = std::vector<std::string>{"FOO=bar", "PATH=/nowhere"};
  RunResult r = run(call);
  EXPECT_TRUE(r.ok()) << r.error->message;
  EXPECT_EQ(r.out, "[bar][][/nowhere]\n");

  // Without RunSpec::env the child gets our environment, which also proves that the variable was
  // there to be leaked above.
  RunResult inherited = run(sh("echo \"[$TARN_PROCESS_TEST_INHERITED]\""));
  EXPECT_EQ(inherited.out, "[leaked]\n");
}

// Program lookup: PATH entries in order, skipping entries that are not
// executable regular files.
class PathLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps test processes running side by side out of each other's
    // directories.
    root_ = std::filesystem::temp_directory_path() / ("tarn-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    // PATH is put back before the directories it may name are deleted.
    path_.restore();
    std::filesystem::remove_all(root_);
  }
  std::string dir(const std::string& name) {
    auto d = root_ / name;
    std::filesystem::create_directories(d);
    return d.string();
  }
  void script(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run. The mode is set afterwards by chmod, which the umask
    // does not affect.
    std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
    ::chmod(path.c_str(), mode);
  }
  std::filesystem::path root_;
  testing_support::ScopedEnv path_;
};

TEST_F(PathLookup, SkipsDirectoriesAndNonExecutableFiles) {
  std::string asDir = dir("a"), plain = dir("b"), good = dir("c"), later = dir("d");
  // A directory normally has execute bits too, so only the regular-file check rules this entry
  // out.
  std::filesystem::create_directories(asDir + "/tool");
  script(plain + "/tool", "echo plain", 0644);
  script(good + "/tool", "echo good", 0755);
  script(later + "/tool", "echo later", 0755);
  // The first two entries must be passed over, and the search must stop at the third without
  // reaching the fourth.
  path_.set("PATH", asDir + ":" + plain + ":" + good + ":" + later);

  auto found = lookPath("tool");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, good + "/tool");
  RunResult r = run(RunSpec{.program = "tool", .out = StreamMode::kCollect});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "good\n");

  path_.set("PATH", asDir + ":" + plain);
  auto missing = lookPath("tool");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "exec: \"tool\": executable file not found in $PATH");
}

TEST_F(PathLookup, PathWithSlashIsUsedAsGiven) {
  std::string d = dir("x");
  script(d + "/runme", "echo direct", 0755);
  script(d + "/noexec", "echo never", 0644);
  path_.set("PATH", "");

  RunResult r = run(RunSpec{.program = d + "/runme", .out = StreamMode::kCollect});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "direct\n");

  struct Case {
    std::string program, want;
  };
  // An absent file reports the error of stat. The other two exist but can't be run, a plain file
  // without execute bits and a directory, and both give EACCES.
  const Case cases[] = {
      {d + "/absent", "exec: \"" + d + "/absent\": no such file or directory"},
      {d + "/noexec", "exec: \"" + d + "/noexec\": permission denied"},
      {d, "exec: \"" + d + "\": permission denied"},
  };
  for (const Case& c : cases) {
    RunResult f = run(RunSpec{.program = c.program, .out = StreamMode::kCollect});
    ASSERT_TRUE(f.error) << c.program;
    EXPECT_EQ(f.error->message, c.want);
  }
}

}  // namespace
}  // namespace platform
