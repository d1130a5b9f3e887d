#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "update/update.hpp"

namespace update {
namespace {

using platform::fs::Fd;
using platform::fs::TempFile;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `fd` is still the file named `path`: a clean-up may have removed
// the name between creation and marking.
bool stillNamed(int fd, const std::string& path) {
  struct stat byFd, byName;
  return ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byName) == 0 && sameFile(byFd, byName);
}

bool isLeftoverName(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

platform::Result<TempFile> createMarkedTemp(const std::string& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto file = platform::fs::createTemp(dir, prefix);
    if (!file) return platform::fail(file.error());
    if (::flock(file->get(), LOCK_SH | LOCK_NB) != 0) {
      // Where the file system has no locks, no clean-up can take the file.
      if (errno != EWOULDBLOCK) return file;
      continue;  // a clean-up holds it and is about to remove it: make another
    }
    if (stillNamed(file->get(), file->path())) return file;
  }
  return platform::fail(platform::pathError("lock", dir + "/" + std::string(prefix) + "*", EWOULDBLOCK));
}

platform::Result<Fd> keepMarked(const TempFile& file) {
  Fd fd(::open(file.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return platform::fail(platform::pathError("open", file.path(), errno));
  // Shared marks coexist, so this one is granted beside the file's own.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return platform::fail(platform::pathError("lock", file.path(), errno));
  if (!stillNamed(fd.get(), file.path()) || !stillNamed(file.get(), file.path()))
    return platform::fail(platform::pathError("open", file.path(), ENOENT));
  return fd;
}

void removeLeftovers(const std::string& dir, std::string_view prefix, bool onlyOwn) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  while (const dirent* entry = ::readdir(d.get())) {
    if (!isLeftoverName(entry->d_name, prefix)) continue;
    std::string path = dir + "/" + entry->d_name;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) continue;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (onlyOwn && st.st_uid != ::geteuid()) continue;
    // Granted only when no update holds the file; kept until it is gone.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (stillNamed(fd.get(), path)) ::unlink(path.c_str());
  }
}

}  // namespace update
