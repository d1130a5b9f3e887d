#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/error.hpp"
#include "platform/fs.hpp"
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
  if (auto s = platform::fs::copyFile(newPath, *exe, st.st_mode); !s) {
    ::unlink(exe->c_str());
    ::rename(backup.c_str(), exe->c_str());
    return platform::fail(s.error().wrap("failed to install new binary"));
  }
  ::unlink(backup.c_str());
  ::unlink(newPath.c_str());
  return {};
}

}  // namespace update
