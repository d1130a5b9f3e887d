/*
 * Forks child processes that register clean-up, ends them by real signals and has the parent check
 * what is left: files, folders, hook output and terminal echo. A child prepares its state and then
 * reports a line over a pipe, so the parent signals only once that state exists. The wait status
 * must name the signal itself, which shows that the handler raised it again and did not exit
 * normally. The slot-sharing test is the exception: it runs threads in the test process and sends
 * no signal.
 */
#include "platform/signals.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"

namespace platform::signals {
namespace {

namespace stdfs = std::filesystem;

// A child process that prepares something, reports a line to the parent
// through a pipe and then waits to be signalled.
class Child {
 public:
  // Returns in the parent only after prepare() has finished in the child, because the read below
  // blocks until the line feed arrives. prepare() runs after the fork, so what it registers or
  // makes static exists in the child alone.
  explicit Child(const std::function<std::string()>& prepare, bool ownGroup = false) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(p[0]);
      // With a group of its own, the child and the programs it starts can be signalled together
      // without hitting the test runner.
      if (ownGroup) ::setpgid(0, 0);
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT must not leave a core file
      std::string line = prepare() + "\n";
      (void)!::write(p[1], line.data(), line.size());
      // pause() returns after a handled signal, hence the loop. The child never leaves this
      // branch, so it neither runs the rest of the test nor destroys the parent's objects.
      for (;;) ::pause();
    }
    ::close(p[1]);
    // The parent's write end is closed by now, so a child that dies early gives end of file here
    // instead of a read that hangs.
    char c;
    while (::read(p[0], &c, 1) == 1 && c != '\n') line_ += c;
    ::close(p[0]);
  }
  const std::string& line() const { return line_; }
  pid_t pid() const { return pid_; }
  // Signals the child (or its whole group) and returns its wait status.
  int signalAndWait(int sig, bool group = false) {
    ::kill(group ? -pid_ : pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return status;
  }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

std::string makeDir() {
  // mkdtemp fills in the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/tarn-signals-XXXXXX";
  return ::mkdtemp(pattern) ? pattern : "";
}

TEST(Signals, TerminatingSignalRemovesRegisteredFilesAndEndsByThatSignal) {
  std::string dir = makeDir();
  ASSERT_FALSE(dir.empty());
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Child child([&] {
      // Static, because a local would be destroyed when the lambda returns, before the signal
      // comes. Each signal forks a new child, so both start empty each time.
      static std::optional<fs::TempFile> first, second;  // live until the signal
      first = std::move(*fs::createTemp(dir, "vaultkv-"));
      second = std::move(*fs::createTemp(dir, "vaultkv-"));
      return first->path() + " " + second->path();
    });
    std::string first = child.line().substr(0, child.line().find(' '));
    std::string second = child.line().substr(child.line().find(' ') + 1);
    ASSERT_TRUE(stdfs::exists(first));
    ASSERT_TRUE(stdfs::exists(second));
    int status = child.signalAndWait(sig);
    // A handler that called exit(128 + sig) would fail here: WIFSIGNALED is true only for a
    // process that a signal ended.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_FALSE(stdfs::exists(first));
    EXPECT_FALSE(stdfs::exists(second));
  }
  // Files that were kept or already removed are left alone.
  Child child([&] {
    static std::optional<fs::TempFile> kept;
    kept = std::move(*fs::createTemp(dir, "kept-"));
    std::string path = kept->keep();
    auto gone = fs::createTemp(dir, "gone-");  // removed at the end of this scope
    return path;
  });
  int status = child.signalAndWait(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(stdfs::exists(child.line()));
  // The one entry left is the kept file; a second would be "gone-" or a leftover of the loop
  // above.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()), 1);
  stdfs::remove_all(dir);
}

// A single pass in slot order would meet the folder while its file is still inside, and rmdir
// would fail. The handler therefore unlinks over all slots first and tries rmdir on the taken ones
// afterwards.
TEST(Signals, PrivateTempFolderGoesWithTheFileInItOnASignal) {
  std::string dir = makeDir();
  ASSERT_FALSE(dir.empty());
  Child child([&] {
    // The folder is made first, so its slot comes before the file's.
    static std::optional<fs::TempDir> folder;
    static std::optional<fs::TempFile> file;
    folder = std::move(*fs::createTempDir(dir, "tarn-key-"));
    file = std::move(*fs::createTemp(folder->path(), "f"));
    return folder->path();
  });
  ASSERT_TRUE(stdfs::is_directory(child.line()));
  int status = child.signalAndWait(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(stdfs::exists(child.line()));
  EXPECT_TRUE(stdfs::is_empty(dir));
  stdfs::remove_all(dir);
}

TEST(Signals, ForegroundChildGetsTheSignalTooAndFilesStillGo) {
  // Ctrl-C reaches the whole foreground group: the tool and the program it
  // waits for (vault kv put reading the files).
  std::string dir = makeDir();
  Child child(
      [&] {
        static std::optional<fs::TempFile> file;
        file = std::move(*fs::createTemp(dir, "vaultkv-"));
        std::string path = file->path();
        // The program marks that it runs, then waits; the signal comes once it runs.
        const std::string started = dir + "/started";
        // On a thread of its own, so that prepare() can return while the program still runs. The
        // argument after the script becomes $0, so the path needs no quoting inside it, and exec
        // lets sleep take the shell's place as the process that gets the signal.
        std::thread([started] {
          run(RunSpec{.program = "sh", .args = {"-c", "touch \"$0\" && exec sleep 30", started}});
        }).detach();
        // On a timeout the path is returned all the same, and the check for the marker file
        // reports the failure instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stdfs::exists(started) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return path;
      },
      /*ownGroup=*/true);
  EXPECT_TRUE(stdfs::exists(dir + "/started")) << "the program never started";
  int status = child.signalAndWait(SIGINT, /*group=*/true);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_FALSE(stdfs::exists(child.line()));
  stdfs::remove_all(dir);
}

TEST(Signals, IgnoredSignalStaysIgnored) {
  std::string dir = makeDir();
  Child child([&] {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    // SIGHUP must be ignored before the first registration: installHandlers looks at each
    // disposition once and skips a signal it finds ignored.
    static std::optional<fs::TempFile> file;
    file = std::move(*fs::createTemp(dir, "x-"));
    return file->path();
  });
  ::kill(child.pid(), SIGHUP);
  // Time for a wrongly installed handler to end the child. waitpid with WNOHANG then gives 0 only
  // while the child is still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(::waitpid(child.pid(), nullptr, WNOHANG), 0) << "SIGHUP must not end a nohup'ed run";
  EXPECT_TRUE(stdfs::exists(child.line()));
  int status = child.signalAndWait(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(stdfs::exists(child.line()));
  stdfs::remove_all(dir);
}

TEST(Signals, ThreadsRegisteringAtOnceNeverShareASlot) {
  constexpr int kThreads = 8, kRounds = 200000;
  // One counter for each slot of the first chunk, indexed by slot number. A thread holds one slot
  // at a time, and its path names no existing file.
  std::atomic<int> holders[64] = {};
  std::atomic<int> shared{0}, refused{0};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // All threads leave the latch together, so that they compete for the low slots from the
      // first round.
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        auto slot = registerPath("/nonexistent/tarn-slot-" + std::to_string(t));
        if (!slot) {
          ++refused;
          continue;
        }
        // fetch_add gives the count before the addition, so anything but 0 means that another
        // thread holds this slot now.
        if (holders[*slot].fetch_add(1) != 0) ++shared;
        // Must come before unregisterPath: once the slot is free, another thread may claim it at
        // once and would be counted as sharing.
        holders[*slot].fetch_sub(1);
        unregisterPath(*slot);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.load(), 0) << "two threads were given the same slot";
  EXPECT_EQ(refused.load(), 0);
}

TEST(Signals, NoTemporaryFileOutlivesASignalWhileThreadsKeepMakingThem) {
  // Threads make and remove temporary files without pause; whenever the
  // signal comes, no file may be left: neither one made just before the
  // handler looked, nor one made after it.
  std::string dir = makeDir();
  ASSERT_FALSE(dir.empty());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Child child([&] {
      for (int t = 0; t < 4; ++t) {
        std::thread([dir] {
          for (;;) {
            // The file goes out of scope in every turn, so the signal can land in creation,
            // writing or removal. A failed creation is passed over and tried again.
            auto file = fs::createTemp(dir, "vaultkv-");
            if (file) (void)fs::writeAll(file->get(), "secret");
          }
        }).detach();
      }
      return std::string("busy");
    });
    // The delay grows from 20 ms in round 0 to 83 ms in round 9, so the signal meets the threads
    // at different points.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    int status = child.signalAndWait(round % 2 ? SIGINT : SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    std::vector<std::string> left;
    for (const auto& entry : stdfs::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
    // Leftovers of a failed round are removed so that they do not fail the next one too.
    for (const auto& name : left) stdfs::remove(stdfs::path(dir) / name);
  }
  stdfs::remove_all(dir);
}

// Global because a Hook is a plain function pointer: a lambda converts to one only when it
// captures nothing.
int hookPipe = -1;

TEST(Signals, HooksRunOnTheSignal) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  hookPipe = p[1];
  Child child([] {
    auto once = [] { (void)!::write(hookPipe, "1", 1); };
    auto other = [] { (void)!::write(hookPipe, "2", 1); };
    (void)registerHook(once);
    (void)registerHook(once);  // one registration
    (void)registerHook(other);
    unregisterHook(other);
    return std::string("ready");
  });
  ::close(p[1]);
  int status = child.signalAndWait(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // The loop ends when the child's death closes the last write end. "11" would mean that the
  // repeated hook was registered twice, "12" that the unregistered one still ran.
  std::string got;
  char c;
  while (::read(p[0], &c, 1) == 1) got += c;
  ::close(p[0]);
  EXPECT_EQ(got, "1");
}

TEST(Signals, HiddenInputRestoresTheTerminalWhenKilled) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);
  // A second handle on the same terminal sees the settings the child changes and can still read
  // them after its death. O_NOCTTY keeps it from becoming the test runner's controlling terminal.
  int observer = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(observer, 0);
  termios before{};
  // Forked by hand because readHiddenLine() blocks and could not report a line as Child expects.
  // The parent polls the echo flag instead.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int fd = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    ::dup2(fd, STDIN_FILENO);
    (void)terminal::readHiddenLine();
    ::_exit(0);
  }
  // Wait until echo is off (30 s at most), then end the reader.
  bool echoOff = false;
  // EchoOff registers its hook before it clears ECHO, so once echo is seen off the signal is sure
  // to find the hook in place.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!echoOff && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    echoOff = ::tcgetattr(observer, &before) == 0 && !(before.c_lflag & ECHO);
  }
  ASSERT_TRUE(echoOff) << "the reader never switched echo off";
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Read only after waitpid, when the hook has run and the child is gone.
  termios after{};
  ASSERT_EQ(::tcgetattr(observer, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO) << "echo must be back on";
  ::close(observer);
  ::close(master);
}

}  // namespace
}  // namespace platform::signals
