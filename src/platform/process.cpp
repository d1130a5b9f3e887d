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

extern char** environ;

namespace platform {
namespace {

std::string signalName(int sig) {
  switch (sig) {
    case SIGABRT: return "aborted";
    case SIGALRM: return "alarm clock";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGHUP: return "hangup";
    case SIGILL: return "illegal instruction";
    case SIGINT: return "interrupt";
    case SIGKILL: return "killed";
    case SIGPIPE: return "broken pipe";
    case SIGQUIT: return "quit";
    case SIGSEGV: return "segmentation fault";
    case SIGTERM: return "terminated";
    case SIGTRAP: return "trace/breakpoint trap";
    case SIGUSR1: return "user defined signal 1";
    case SIGUSR2: return "user defined signal 2";
    default: return "signal " + std::to_string(sig);
  }
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() { closeBoth(); }
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void close(int i) { if (fd[i] >= 0) { ::close(fd[i]); fd[i] = -1; } }
  void closeBoth() { close(0); close(1); }
};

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

RunResult run(const RunSpec& call) {
  RunResult result;
  auto resolved = lookPath(call.program);
  if (!resolved) {
    result.error = resolved.error();
    return result;
  }

  Pipe inPipe, outPipe, errPipe;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  bool pipesOk = true;
  if (call.in == StreamMode::Collect) {
    pipesOk &= inPipe.open();
    if (pipesOk) posix_spawn_file_actions_adddup2(&actions, inPipe.fd[0], STDIN_FILENO);
  } else if (call.in == StreamMode::Null) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (call.out == StreamMode::Collect) {
    pipesOk &= outPipe.open();
    if (pipesOk) posix_spawn_file_actions_adddup2(&actions, outPipe.fd[1], STDOUT_FILENO);
  } else if (call.out == StreamMode::Null) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (call.out == StreamMode::Collect && call.mergeErrIntoOut) {
    if (pipesOk) posix_spawn_file_actions_adddup2(&actions, outPipe.fd[1], STDERR_FILENO);
  } else if (call.err == StreamMode::Collect) {
    pipesOk &= errPipe.open();
    if (pipesOk) posix_spawn_file_actions_adddup2(&actions, errPipe.fd[1], STDERR_FILENO);
  } else if (call.err == StreamMode::Null) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (!pipesOk) {
    int err = errno;
    posix_spawn_file_actions_destroy(&actions);
    result.error = Error("pipe: " + errnoText(err), err);
    return result;
  }

  std::vector<std::string> argvStore;
  argvStore.reserve(call.args.size() + 1);
  argvStore.push_back(call.program);
  argvStore.insert(argvStore.end(), call.args.begin(), call.args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child starts with default signal handling even where we ignore SIGPIPE.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, resolved->c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = Error("fork/exec " + *resolved + ": " + errnoText(rc), rc);
    return result;
  }

  // Our copies of the child's ends must go, or we never see end of file.
  inPipe.close(0);
  outPipe.close(1);
  errPipe.close(1);

  // Feed stdin and drain both outputs together so no pipe fills up and stalls the child.
  size_t inputOffset = 0;
  if (call.in == StreamMode::Collect && call.input.empty()) inPipe.close(1);
  // A blocking write of a large input would stall while the child waits for us
  // to drain its output; write only what the pipe takes and keep reading.
  if (inPipe.fd[1] >= 0) ::fcntl(inPipe.fd[1], F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  while (inPipe.fd[1] >= 0 || outPipe.fd[0] >= 0 || errPipe.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    int idxIn = -1, idxOut = -1, idxErr = -1;
    if (inPipe.fd[1] >= 0) { idxIn = n; fds[n++] = {inPipe.fd[1], POLLOUT, 0}; }
    if (outPipe.fd[0] >= 0) { idxOut = n; fds[n++] = {outPipe.fd[0], POLLIN, 0}; }
    if (errPipe.fd[0] >= 0) { idxErr = n; fds[n++] = {errPipe.fd[0], POLLIN, 0}; }
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    auto drain = [&](int idx, Pipe& p, std::string& sink) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(p.fd[0], buf, sizeof buf);
      if (got > 0) sink.append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) p.close(0);
    };
    drain(idxOut, outPipe, result.out);
    drain(idxErr, errPipe, result.err);
    if (idxIn >= 0 && (fds[idxIn].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(inPipe.fd[1], call.input.data() + inputOffset, call.input.size() - inputOffset);
      if (put > 0) inputOffset += static_cast<size_t>(put);
      if (put < 0 && errno != EINTR && errno != EAGAIN) inPipe.close(1);
      if (inputOffset >= call.input.size()) inPipe.close(1);
    }
  }

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      int err = errno;
      result.error = Error("wait: " + errnoText(err), err);
      return result;
    }
  }
  if (WIFEXITED(wstatus)) {
    result.exitCode = WEXITSTATUS(wstatus);
    if (result.exitCode != 0) result.error = Error("exit status " + std::to_string(result.exitCode));
  } else if (WIFSIGNALED(wstatus)) {
    result.error = Error("signal: " + signalName(WTERMSIG(wstatus)));
  }
  return result;
}

}  // namespace platform
