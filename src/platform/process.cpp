#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/debug.hpp"
#include "platform/fs.hpp"
#include "platform/parallel.hpp"

extern char** environ;

namespace platform {
namespace {

std::string signalName(int sig) {
  switch (sig) {
    case SIGABRT:
      return "aborted";
    case SIGALRM:
      return "alarm clock";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "floating point exception";
    case SIGHUP:
      return "hangup";
    case SIGILL:
      return "illegal instruction";
    case SIGINT:
      return "interrupt";
    case SIGKILL:
      return "killed";
    case SIGPIPE:
      return "broken pipe";
    case SIGQUIT:
      return "quit";
    case SIGSEGV:
      return "segmentation fault";
    case SIGTERM:
      return "terminated";
    case SIGTRAP:
      return "trace/breakpoint trap";
    case SIGUSR1:
      return "user defined signal 1";
    case SIGUSR2:
      return "user defined signal 2";
    default:
      return "signal " + std::to_string(sig);
  }
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// A pipe as two owned ends; `read` and `write` close themselves.
struct Pipe {
  fs::Fd read, write;
  bool open() {
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
    read.reset(fd[0]);
    write.reset(fd[1]);
    return true;
  }
};

// Where the bytes read from a child's stdout or stderr pipe go: into a
// string (`keep`), and chunk by chunk to the tool's own stream `copyTo`
// (-1: none), or into `held` in its place when the run is a task's.
struct Drain {
  std::string* keep = nullptr;
  int copyTo = -1;
  HeldOutput* held = nullptr;
};

// How a run's stdout and stderr are wired, given the call and the thread's
// HeldOutput: a stream attached to ours becomes a pipe copied into `held`.
StreamMode piped(StreamMode mode, const HeldOutput* held) {
  return held && mode == StreamMode::kAttach ? StreamMode::kTee : mode;
}

// One run of an outside program in three steps, each called once in order:
// start() spawns the child with its streams wired as the call asks, pump()
// moves data through the pipes until the child has closed every one, reap()
// waits for the child and turns its end into a RunResult's fields.
class Subprocess {
 public:
  // Spawns `path` (already resolved) with argv[0] = call.program. Fails with
  // "pipe: ..." or "fork/exec <path>: ..." when there is no child.
  Status start(const std::string& path, const RunSpec& call);

  // Feeds `input` to a collected stdin (closing it when all is written or
  // the child stops reading) while draining the piped stdout and stderr, so
  // that no full pipe stalls the child. Returns once every pipe is closed; a
  // merged stderr arrives with stdout in the order written.
  // With a deadline, a child still running when it passes is killed, every
  // pipe is closed, and pump returns at once.
  void pump(std::string_view input, const Drain& out, const Drain& err);

  // Waits for the child: exitCode on a normal exit, error "exit status N" for
  // N != 0, "signal: <name>" for a death by signal, "wait: ..." on failure,
  // "timed out after N ms" (timedOut set) when it was killed at the deadline.
  void reap(RunResult& result);

  // Sets the time limit, counted from now; call before pump.
  void limitTo(std::chrono::milliseconds timeout) {
    limit_ = timeout;
    deadline_ = std::chrono::steady_clock::now() + timeout;
  }

 private:
  // Milliseconds left for poll: -1 without a deadline, 0 once it has passed.
  int pollTimeout() const;
  void killAtDeadline();

  pid_t pid_ = -1;
  Pipe in_, out_, err_;
  std::optional<std::chrono::milliseconds> limit_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool killed_ = false;
  bool groupOwn_ = false;  // the child leads its own process group (pgid == pid)
};

Status Subprocess::start(const std::string& path, const RunSpec& call) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  bool pipesOk = true;
  if (call.in == StreamMode::kCollect) {
    pipesOk &= in_.open();
    if (pipesOk) posix_spawn_file_actions_adddup2(&actions, in_.read.get(), STDIN_FILENO);
  } else if (call.in == StreamMode::kNull || call.in == StreamMode::kTee) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (call.out == StreamMode::kCollect || call.out == StreamMode::kTee) {
    pipesOk &= out_.open();
    if (pipesOk) posix_spawn_file_actions_adddup2(&actions, out_.write.get(), STDOUT_FILENO);
  } else if (call.out == StreamMode::kNull) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (call.out == StreamMode::kCollect && call.mergeErrIntoOut) {
    if (pipesOk) posix_spawn_file_actions_adddup2(&actions, out_.write.get(), STDERR_FILENO);
  } else if (call.err == StreamMode::kCollect || call.err == StreamMode::kTee) {
    pipesOk &= err_.open();
    if (pipesOk) posix_spawn_file_actions_adddup2(&actions, err_.write.get(), STDERR_FILENO);
  } else if (call.err == StreamMode::kNull) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (!pipesOk) {
    int err = errno;
    posix_spawn_file_actions_destroy(&actions);
    return fail(Error("pipe: " + errnoText(err), err));
  }

  std::vector<std::string> argvStore;
  argvStore.reserve(call.args.size() + 1);
  argvStore.push_back(call.program);
  argvStore.insert(argvStore.end(), call.args.begin(), call.args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child starts with default signal handling even where we ignore SIGPIPE
  // (caught signals are reset by exec itself).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  // A child with a time limit leads a process group of its own, so that at the
  // deadline whatever it started goes with it. One that shares our stdin stays
  // in ours: it may be reading the terminal, and Ctrl-C must reach it.
  groupOwn_ = call.timeout.has_value() && call.in != StreamMode::kAttach;
  if (groupOwn_) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> envStore;
  std::vector<char*> envp;
  if (call.env) {
    envStore = *call.env;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), call.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(Error("fork/exec " + path + ": " + errnoText(rc), rc));
  pid_ = pid;

  // Our copies of the child's ends must go, or we never see end of file.
  in_.read.reset();
  out_.write.reset();
  err_.write.reset();
  return {};
}

void Subprocess::pump(std::string_view input, const Drain& out, const Drain& err) {
  fs::Fd& in = in_.write;
  if (input.empty()) in.reset();
  // A blocking write of a large input would stall while the child waits for
  // us to drain its output; write only what the pipe takes and keep reading.
  // (So fs::writeAll does not fit here: each write is one poll's worth.)
  if (in.valid()) ::fcntl(in.get(), F_SETFL, O_NONBLOCK);
  // A child that exits without reading its input must not kill us.
  signal(SIGPIPE, SIG_IGN);
  while (in.valid() || out_.read.valid() || err_.read.valid()) {
    pollfd fds[3];
    int n = 0;
    int idxIn = -1, idxOut = -1, idxErr = -1;
    if (in.valid()) {
      idxIn = n;
      fds[n++] = {in.get(), POLLOUT, 0};
    }
    if (out_.read.valid()) {
      idxOut = n;
      fds[n++] = {out_.read.get(), POLLIN, 0};
    }
    if (err_.read.valid()) {
      idxErr = n;
      fds[n++] = {err_.read.get(), POLLIN, 0};
    }
    int ready = ::poll(fds, static_cast<nfds_t>(n), pollTimeout());
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0 && deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
      killAtDeadline();
      in.reset();
      out_.read.reset();
      err_.read.reset();
      break;
    }
    char buf[65536];
    auto drain = [&](int idx, fs::Fd& fd, const Drain& to) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) {
        std::string_view chunk(buf, static_cast<size_t>(got));
        if (to.keep) to.keep->append(chunk);
        // Our own stream failing (closed, full disk) must not stop the child
        // nor lose the collected copy.
        if (to.copyTo >= 0 && to.held) {
          to.held->append(to.copyTo, chunk);
        } else if (to.copyTo >= 0) {
          (void)fs::writeAll(to.copyTo, chunk);
        }
      } else if (got == 0 || errno != EINTR) {
        fd.reset();
      }
    };
    drain(idxOut, out_.read, out);
    drain(idxErr, err_.read, err);
    if (idxIn >= 0 && (fds[idxIn].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(in.get(), input.data(), input.size());
      if (put > 0) input.remove_prefix(static_cast<size_t>(put));
      if (put < 0 && errno != EINTR && errno != EAGAIN) in.reset();
      if (input.empty()) in.reset();
    }
  }
}

int Subprocess::pollTimeout() const {
  if (!deadline_) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void Subprocess::killAtDeadline() {
  if (killed_) return;
  // The group outlives its leader until its last member ends; the child is
  // not reaped yet, so the id cannot have been reused.
  if (groupOwn_) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  killed_ = true;
}

void Subprocess::reap(RunResult& result) {
  int wstatus = 0;
  bool reaped = false;
  // Without pipes to watch, the deadline is kept here: a short sleep between
  // looks is all the precision a time limit of seconds needs.
  while (deadline_ && !killed_) {
    pid_t got = ::waitpid(pid_, &wstatus, WNOHANG);
    if (got == pid_) {
      reaped = true;
      break;
    }
    if (got < 0 && errno != EINTR) break;  // the blocking wait below reports it
    if (std::chrono::steady_clock::now() >= *deadline_) {
      killAtDeadline();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (!reaped && ::waitpid(pid_, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      int err = errno;
      result.error = Error("wait: " + errnoText(err), err);
      return;
    }
  }
  if (killed_) {
    result.timedOut = true;
    result.error = Error("timed out after " + std::to_string(limit_->count()) + " ms");
    return;
  }
  if (WIFEXITED(wstatus)) {
    result.exitCode = WEXITSTATUS(wstatus);
    if (result.exitCode != 0) result.error = Error("exit status " + std::to_string(result.exitCode));
  } else if (WIFSIGNALED(wstatus)) {
    result.error = Error("signal: " + signalName(WTERMSIG(wstatus)));
  }
}

}  // namespace

Result<std::string> lookPath(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    // An entry that exists but cannot be run reports what exec would say.
    struct stat st;
    int err = ::stat(program.c_str(), &st) == 0 ? EACCES : (errno ? errno : ENOENT);
    return fail(Error("exec: \"" + program + "\": " + errnoText(err), err));
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return fail(Error("exec: \"" + program + "\": executable file not found in $PATH", ENOENT));
}

namespace {

RunResult runUntraced(const RunSpec& call);

}  // namespace

std::string runOutcome(const RunResult& result) { return result.ok() ? "exit status 0" : result.error->message; }

RunResult run(const RunSpec& call) {
  if (!debugEnabled() || debugLineByCaller()) return runUntraced(call);
  const auto started = std::chrono::steady_clock::now();
  RunResult result = runUntraced(call);
  debugLine("run", debugCommand(call.program, call.args), runOutcome(result),
            std::chrono::steady_clock::now() - started);
  return result;
}

namespace {

RunResult runUntraced(const RunSpec& call) {
  RunResult result;
  auto resolved = lookPath(call.program);
  if (!resolved) {
    result.error = resolved.error();
    return result;
  }
  // A task beside others keeps what would reach our streams (parallel.hpp).
  HeldOutput* held = heldOutput();
  RunSpec wired = call;
  wired.out = piped(call.out, held);
  wired.err = piped(call.err, held);
  Subprocess child;
  if (call.timeout) child.limitTo(*call.timeout);
  if (auto started = child.start(*resolved, wired); !started) {
    result.error = std::move(started.error());
    return result;
  }
  const bool merged = wired.out == StreamMode::kCollect && wired.mergeErrIntoOut;
  const Drain out{.keep = call.out == StreamMode::kAttach ? nullptr : &result.out,
                  .copyTo = wired.out == StreamMode::kTee ? STDOUT_FILENO : -1,
                  .held = held};
  const Drain err{.keep = call.err == StreamMode::kAttach ? nullptr : &result.err,
                  .copyTo = wired.err == StreamMode::kTee && !merged ? STDERR_FILENO : -1,
                  .held = held};
  child.pump(call.in == StreamMode::kCollect ? std::string_view(call.input) : std::string_view(), out, err);
  child.reap(result);
  return result;
}

}  // namespace

Status execProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(path.c_str(), argv.data());
  const int err = errno;
  return fail(Error("exec " + path + ": " + errnoText(err), err));
}

}  // namespace platform
