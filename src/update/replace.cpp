#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/error.hpp"
#include "update/update.hpp"

namespace update {
namespace {

using platform::Error;
using platform::pathError;

// The running executable as the kernel reports it: absolute, links resolved.
platform::Result<std::string> executablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
  if (n < 0) return platform::fail(pathError("readlink", "/proc/self/exe", errno));
  return std::string(buf.data(), static_cast<size_t>(n));
}

Error renameError(const std::string& from, const std::string& to, int err) {
  return Error("rename " + from + " " + to + ": " + platform::errnoText(err), err);
}

}  // namespace

platform::Status copyFile(const std::string& source, const std::string& destination, mode_t mode) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return platform::fail(pathError("open", source, errno));
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return platform::fail(pathError("open", destination, err));
  }
  platform::Status result;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = platform::fail(pathError("read", source, errno));
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && result;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        result = platform::fail(pathError("write", destination, errno));
      } else {
        done += w;
      }
    }
    if (!result) break;
  }
  ::close(out);
  ::close(in);
  return result;
}

platform::Status replaceBinary(const std::string& newPath) {
  auto exe = executablePath();
  if (!exe) return platform::fail(exe.error().wrap("failed to detect current binary path"));
  struct stat st;
  if (::stat(exe->c_str(), &st) != 0)
    return platform::fail(pathError("stat", *exe, errno).wrap("failed to stat current binary"));

  // The running file is only ever moved, so the running program keeps its
  // text; the new content goes into a fresh file at the old path.
  std::string backup = *exe + ".bak";
  if (::rename(exe->c_str(), backup.c_str()) != 0)
    return platform::fail(renameError(*exe, backup, errno).wrap("failed to backup current binary (try sudo)"));
  if (auto s = copyFile(newPath, *exe, st.st_mode); !s) {
    ::unlink(exe->c_str());
    ::rename(backup.c_str(), exe->c_str());
    return platform::fail(s.error().wrap("failed to install new binary"));
  }
  ::unlink(backup.c_str());
  ::unlink(newPath.c_str());
  return {};
}

}  // namespace update
