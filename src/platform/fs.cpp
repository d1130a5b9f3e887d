#include "platform/fs.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <vector>

namespace platform::fs {
namespace {

Status writeAllFd(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

uint64_t randomNumber() {
  uint64_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != sizeof v) v = static_cast<uint64_t>(::getpid()) * 2654435761u ^ static_cast<uint64_t>(::time(nullptr));
  return v % 10000000000ULL;
}

// Follows symbolic links so that replacing a linked file replaces its target.
std::string resolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink(current.c_str(), buf.data(), PATH_MAX);
    if (n < 0) return current;
    std::string target(buf.data(), static_cast<size_t>(n));
    current = (!target.empty() && target[0] == '/') ? target : join(dirName(current), target);
  }
  return current;
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(pathError("open", path, errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(pathError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Status writeFile(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(pathError("open", path, errno));
  auto written = writeAllFd(fd, data, path);
  if (::close(fd) != 0 && written) return fail(pathError("close", path, errno));
  return written;
}

Status replaceFile(const std::string& path, std::string_view data, mode_t modeWhenNew) {
  std::string target = resolveLinks(path);
  mode_t mode;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = modeWhenNew & ~mask;
  }
  std::string dir = dirName(target);
  std::string base = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
  auto temp = createTemp(dir, "." + base + ".tmp-");
  if (!temp) return fail(temp.error());
  auto discard = [&](Error e) {
    ::close(temp->fd);
    ::unlink(temp->path.c_str());
    return fail(std::move(e));
  };
  if (auto w = writeAllFd(temp->fd, data, temp->path); !w) return discard(w.error());
  if (::fchmod(temp->fd, mode) != 0) return discard(pathError("chmod", temp->path, errno));
  if (::fsync(temp->fd) != 0) return discard(pathError("sync", temp->path, errno));
  if (::close(temp->fd) != 0) {
    int err = errno;
    ::unlink(temp->path.c_str());
    return fail(pathError("close", temp->path, err));
  }
  if (::rename(temp->path.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp->path.c_str());
    return fail(Error("rename " + temp->path + " " + target + ": " + errnoText(err), err));
  }
  return {};
}

Status mkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(pathError("mkdir", path, ENOTDIR));
  }
  std::string parent = dirName(path);
  if (!parent.empty() && parent != path && parent != "." && parent != "/") {
    if (auto s = mkdirAll(parent, mode); !s) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fail(pathError("mkdir", path, errno));
  return {};
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(pathError("remove", path, errno));
  return {};
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return clean(b);
  if (b.empty()) return clean(a);
  std::string s(a);
  s += '/';
  s += b;
  return clean(s);
}

std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string dirName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return clean(path.substr(0, slash));
}

std::string homeDir() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

std::string tempDir() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? t : "/tmp";
}

Result<TempFile> createTemp(const std::string& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = join(dir, std::string(prefix) + std::to_string(randomNumber()));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile{path, fd};
    if (errno != EEXIST) return fail(pathError("open", path, errno));
  }
  return fail(Error("open " + join(dir, std::string(prefix) + "*") + ": too many attempts", EEXIST));
}

}  // namespace platform::fs
