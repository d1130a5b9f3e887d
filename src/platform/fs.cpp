/*
 * Wraps the raw POSIX file calls so that failures come back as error values. New content takes one
 * route: the target is resolved through its links, a temporary file is made in the same directory
 * and registered for removal on a signal, the data goes into it, and a rename puts it in place.
 * Descriptors and temporary entries belong to move-only objects, so an early return closes and
 * removes what was begun. Some path helpers clean a path as text, while others leave ".." to the
 * kernel, which following links depends on.
 */
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/signals.hpp"

namespace platform::fs {
namespace {

// Need not be unique: createTemp opens with O_EXCL and draws again when the name is taken.
uint64_t randomNumber() {
  uint64_t v = 0;
  // Without a full read from the kernel's generator, process id and time still vary the name
  // between processes and runs.
  if (::getrandom(&v, sizeof v, 0) != sizeof v)
    v = static_cast<uint64_t>(::getpid()) * 2654435761u ^ static_cast<uint64_t>(::time(nullptr));
  // Keeps the number to ten decimal digits at most.
  return v % 10000000000ULL;
}

// The directory part of a path as written, without lexical cleaning: "a/../b"
// must stay physical, since "a" may be a link.
std::string rawDir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Walks the final component link by link. For "conf/a" linking to "../b", current becomes
// "conf/../b"; realpath then resolves "conf/.." on disk and "/b" is appended. The last name is
// never passed to realpath, since it may not exist yet, but its directory must.
Result<std::string> resolveTarget(const std::string& path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit for a path walk
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      // A missing entry ends the walk normally: it is a new file or the target of a dangling link.
      if (errno != ENOENT) return fail(pathError("open", path, errno));
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    // Forty links are followed; if the forty-first entry is still a link the chain is treated as a
    // loop.
    if (hops == kMaxLinks) return fail(pathError("open", path, ELOOP));
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink(current.c_str(), buf.data(), PATH_MAX);
    if (n < 0) return fail(pathError("readlink", current, errno));
    // readlink adds no terminating zero, so the length has to come from its return value.
    std::string target(buf.data(), static_cast<size_t>(n));
    if (target.empty()) return fail(pathError("open", path, ENOENT));
    current = target[0] == '/' ? target : rawDir(current) + "/" + target;
  }
  char* dir = ::realpath(rawDir(current).c_str(), nullptr);
  if (!dir) return fail(pathError("open", path, errno));
  std::string real = dir;
  std::free(dir);
  std::string base = baseName(current);
  // The root already ends in a slash, so adding another would give "//name".
  return real == "/" ? "/" + base : real + "/" + base;
}

// Climbs until lstat finds an entry. With a dangling ~/.ssh, lstat on ~/.ssh/config fails, the
// next step finds the link itself, and stat through it fails, so the error names ~/.ssh and not
// the config file.
Status checkNoDanglingLink(const std::string& path) {
  for (std::string at = path;;) {
    struct stat st;
    if (::lstat(at.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode) && ::stat(at.c_str(), &st) != 0) return fail(pathError("open", at, errno));
      return {};
    }
    std::string up = dirName(at);
    if (up == at) return {};  // "/" or "."
    at = std::move(up);
  }
}

// How a replaced file's permission bits are chosen.
enum class ModeRule {
  kKeep,    // an existing file keeps its own; a new one gets the mode less umask
  kExact,   // the file ends with the given mode, whether it existed or not
  kCapped,  // as kKeep, then only the bits of the cap (and the owner's read)
};

// The bits of `cap` only, and always readable by the owner (a key ssh cannot
// read is of no use).
mode_t cappedMode(mode_t mode, mode_t cap) { return (mode & cap) | 0400; }

constexpr mode_t kPrivateCap = 0600;

// The new content of one file, on its way: a temporary file beside the real
// target that either becomes the target (commit) or disappears.
namespace {

// The order of calls is begin(), write() as often as needed, then commit() once, which closes the
// descriptor. Dropping the object before a successful commit() deletes the temporary file and
// leaves the target as it was.
class Replacement {
 public:
  static Result<Replacement> begin(const std::string& path, mode_t modeWhenNew, ModeRule rule = ModeRule::kKeep,
                                   mode_t cap = 07777) {
    const bool exactMode = rule == ModeRule::kExact;
    auto target = resolveTarget(path);
    if (!target) return fail(target.error());
    Replacement r;
    r.given_ = path;
    r.target_ = std::move(*target);
    struct stat st;
    if (::stat(r.target_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return fail(pathError("open", path, EISDIR));
      // stat also returns file type bits; the mask 07777 keeps just the permission, set-id and
      // sticky bits.
      r.mode_ = exactMode ? (modeWhenNew & 07777) : (st.st_mode & 07777);
      r.owner_ = st.st_uid;
      r.group_ = st.st_gid;
      r.existed_ = true;
    } else if (errno == ENOENT) {
      // fchmod in commit() ignores the umask, so it has to be taken off here: 0666 under umask 022
      // becomes 0644. An exact mode skips this.
      r.mode_ = exactMode ? (modeWhenNew & 07777) : (modeWhenNew & 07777 & ~currentUmask());
    } else {
      return fail(pathError("open", path, errno));
    }
    // Comes after the mode is chosen, so the cap holds for existing and new files alike.
    if (rule == ModeRule::kCapped) r.mode_ = cappedMode(r.mode_, cap);
    // The temporary file must share the target's directory, because rename cannot cross file
    // systems and replaces the old name atomically within one.
    auto temp = createTemp(rawDir(r.target_), "." + baseName(r.target_) + ".tmp-");
    // Just the errno is taken over, so the message names the path the caller gave and not the
    // hidden temporary name.
    if (!temp) return fail(pathError("open", path, temp.error().sysErrno));
    r.temp_ = std::move(*temp);
    return r;
  }

  Status write(std::string_view data) {
    if (auto s = writeAll(temp_.get(), data); !s) return fail(pathError("write", given_, s.error().sysErrno));
    return {};
  }

  // Ownership (when it differs and we may change it), mode, flush, rename,
  // then the directory's flush so the new name is durable too.
  Status commit() {
    if (existed_ && (owner_ != ::geteuid() || group_ != ::getegid())) {
      // Only root may give a file away; for anyone else the new file is theirs.
      if (::fchown(temp_.get(), owner_, group_) != 0 && errno != EPERM) return fail(pathError("chown", given_, errno));
    }
    // Must follow fchown, since changing the owner can clear the set-user-ID and set-group-ID
    // bits.
    if (::fchmod(temp_.get(), mode_) != 0) return fail(pathError("chmod", given_, errno));
    // Flushing before the rename keeps a crash from leaving the target's name on a file whose data
    // never reached the disk.
    if (::fsync(temp_.get()) != 0) return fail(pathError("sync", given_, errno));
    if (temp_.fd().close() != 0) return fail(pathError("close", given_, errno));
    if (::rename(temp_.path().c_str(), target_.c_str()) != 0) {
      // Saved first, because building the message allocates and may change errno.
      int err = errno;
      return fail(Error("rename " + temp_.path() + " " + target_ + ": " + errnoText(err), err));
    }
    // The temporary name no longer exists after the rename, so neither the destructor nor a signal
    // should try to remove it.
    temp_.keep();
    // The content is in place whatever this says; some file systems cannot
    // flush a directory at all, so its failure is not the write's failure.
    Fd dir(::open(rawDir(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return {};
  }

 private:
  std::string given_;   // the path as the caller named it, for messages
  std::string target_;  // the real file it stands for
  TempFile temp_;
  mode_t mode_ = 0600;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  // owner_ and group_ carry meaning only when this is true; for a new file commit() leaves the
  // ownership alone.
  bool existed_ = false;
};

}  // namespace

void Fd::reset(int fd) {
  // Being handed the descriptor it already holds must not close it, or the object would keep a
  // closed number.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int Fd::close() {
  if (fd_ < 0) return 0;
  // release() sets fd_ to -1 before the close, so the destructor cannot close the same number
  // again after it has been reused. Closing an empty Fd returns 0.
  int rc = ::close(release());
  // Linux releases the descriptor even when close reports EINTR.
  return rc;
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error(errnoText(errno), errno));
    }
    // A write of zero bytes makes no progress, so it counts as an I/O error; looping on would
    // never end.
    if (n == 0) return fail(Error(errnoText(EIO), EIO));
    // After a write of 4 out of 10 bytes, the next turn sends the remaining 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<std::string> readAll(int fd, const std::string& path, size_t limit) {
  std::string data;
  char buf[65536];
  // The limit is checked between reads of up to 65536 bytes, so limit 100 may return far more than
  // 101 bytes. A caller detects an oversized file by comparing the result's size with the limit.
  // With the default SIZE_MAX only end of file or an error stops the loop.
  while (data.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("read", path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Result<std::string> readFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(pathError("open", path, errno));
  return readAll(fd.get(), path);
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
  auto data = readFile(path);
  // An existing empty file gives an engaged optional holding an empty string, distinct from the
  // nullopt of a missing one.
  if (data) return std::optional<std::string>(std::move(*data));
  if (data.error().sysErrno == ENOENT) return std::optional<std::string>();
  return fail(data.error());
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

Status replaceFile(const std::string& path, std::string_view data, mode_t modeWhenNew) {
  auto r = Replacement::begin(path, modeWhenNew);
  if (!r) return fail(r.error());
  // Returning here destroys r, which removes the temporary file; the other replace functions rely
  // on the same cleanup.
  if (auto s = r->write(data); !s) return s;
  return r->commit();
}

Status replaceFileWithMode(const std::string& path, std::string_view data, mode_t mode) {
  auto r = Replacement::begin(path, mode, ModeRule::kExact);
  if (!r) return fail(r.error());
  if (auto s = r->write(data); !s) return s;
  return r->commit();
}

Status replacePrivateFile(const std::string& path, std::string_view data, std::optional<mode_t> exactMode) {
  // A given mode is capped before it is used as exact, so 0644 ends as 0600 and 0400 stays 0400.
  // Without one, an existing 0640 file becomes 0600, and the umask affects new files alone.
  auto r = exactMode ? Replacement::begin(path, cappedMode(*exactMode, kPrivateCap), ModeRule::kExact)
                     : Replacement::begin(path, kPrivateCap, ModeRule::kCapped, kPrivateCap);
  if (!r) return fail(r.error());
  if (auto s = r->write(data); !s) return s;
  return r->commit();
}

Status replaceTrustedFile(const std::string& path, std::string_view data, mode_t modeWhenNew) {
  // The cap 0755 takes write permission from group and others: an existing 0664 becomes 0644, and
  // 0775 becomes 0755.
  auto r = Replacement::begin(path, modeWhenNew, ModeRule::kCapped, 0755);
  if (!r) return fail(r.error());
  if (auto s = r->write(data); !s) return s;
  return r->commit();
}

Status copyFile(const std::string& source, const std::string& destination, mode_t mode) {
  // Opened before the replacement begins, so an unreadable source fails without a temporary file
  // being made beside the destination.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(pathError("open", source, errno));
  auto r = Replacement::begin(destination, mode);
  if (!r) return fail(r.error());
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A read that fails halfway never reaches commit(), so the destination keeps its old
      // content.
      return fail(pathError("read", source, errno));
    }
    if (n == 0) break;
    if (auto s = r->write(std::string_view(buf, static_cast<size_t>(n))); !s) return s;
  }
  return r->commit();
}

Status mkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  // stat follows links, so a link to a directory counts as the directory.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(pathError("mkdir", path, ENOTDIR));
  }
  std::string parent = dirName(path);
  // The recursion makes the missing parents first, so for "/a/b/c" with "/a" present it creates
  // "/a/b" and then "/a/b/c". It stops at "/" and ".", which are their own parents.
  if (!parent.empty() && parent != path && parent != "." && parent != "/") {
    if (auto s = mkdirAll(parent, mode); !s) return s;
  }
  // EEXIST is accepted because another process may create the directory between the stat and this
  // call.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fail(pathError("mkdir", path, errno));
  return {};
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a dangling link exists here.
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::vector<std::string>> listDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return fail(pathError("open", path, errno));
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every turn because storing a name may have changed it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir, which may overwrite errno.
  const int readErr = errno;
  ::closedir(dir);
  if (readErr != 0) return fail(pathError("read", path, readErr));
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> currentDir() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return fail(Error("getwd: " + errnoText(errno), errno));
    // ERANGE means the path did not fit, so the buffer doubles and the call is repeated.
    buf.resize(buf.size() * 2);
  }
}

Status removeFile(const std::string& path) {
  // unlink acts on the link itself, not its target, and a missing file is an error;
  // removeThroughLinks differs in both.
  if (::unlink(path.c_str()) != 0) return fail(pathError("remove", path, errno));
  return {};
}

Status removeThroughLinks(const std::string& path) {
  auto target = resolveTarget(path);
  if (!target) return fail(target.error());
  if (::unlink(target->c_str()) != 0 && errno != ENOENT) return fail(pathError("remove", path, errno));
  return {};
}

// A leading slash in b does not restart the path: "/a" and "/b" give "/a/b". Cleaning also applies
// to the joined text, so "a/b" and "../c" give "a/c".
std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return clean(b);
  if (b.empty()) return clean(a);
  std::string s(a);
  s += '/';
  s += b;
  return clean(s);
}

// Works on text alone and never asks the disk, so removing "x/.." can change the meaning when x is
// a link. "/a/./b//../c/" gives "/a/c", "/../x" gives "/x", "../../x" stays as it is, and "a/.."
// gives ".".
std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // At the last segment j equals the size, so i becomes size + 1 and ends the loop; i equal to
  // size is still a turn, with an empty part after a trailing slash.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // A ".." cancels the name before it but never another "..". With nothing to cancel it is
      // kept in a relative path and dropped at the root.
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(part);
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

// "." and "/" return themselves, which lets upward walks end. A trailing slash counts as a
// separator, so "a/b/" gives "a/b".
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

std::string userName() {
  // getpwuid returns storage that a later call may overwrite, so the name is copied into the
  // returned string at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return std::to_string(::getuid());
}

std::string accountHome() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

Result<std::string> executablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
  if (n < 0) return fail(pathError("readlink", "/proc/self/exe", errno));
  std::string path(buf.data(), static_cast<size_t>(n));
  // Once `tarn update` has renamed the new executable over this one, the
  // kernel names the old file "<path> (deleted)": the path itself is then
  // the executable that is installed there now.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) {
    std::string installed = path.substr(0, path.size() - kDeleted.size());
    // The shortened name is used only if a regular file is there now; otherwise the kernel's text
    // is returned unchanged.
    if (struct stat st{}; ::stat(installed.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return installed;
  }
  return path;
}

std::string tempDir() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? t : "/tmp";
}

TempFile::~TempFile() { remove(); }

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), slot_(other.slot_), keep_(other.keep_) {
  // A moved-from string has no guaranteed content. Clearing the path and slot keeps the source's
  // destructor from deleting the file or giving up the registration that now belongs here.
  other.path_.clear();
  other.slot_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is removed before the new one is taken over, or it would stay on disk
    // with no owner.
    remove();
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);
    slot_ = other.slot_;
    keep_ = other.keep_;
    other.path_.clear();
    other.slot_ = -1;
  }
  return *this;
}

std::string TempFile::keep() {
  signals::unregisterPath(slot_);
  slot_ = -1;
  // path_ stays set, so path() still answers; keep_ alone is what stops remove() from unlinking.
  std::string kept = path_;
  keep_ = true;
  return kept;
}

void TempFile::remove() {
  // After keep() this closes the descriptor but leaves the file. The fields are reset at the end,
  // so a second call, such as the destructor's, finds nothing to unlink.
  fd_.reset();
  if (!path_.empty() && !keep_) ::unlink(path_.c_str());
  // Unregistered only once gone, so a signal in between still removes it.
  signals::unregisterPath(slot_);
  slot_ = -1;
  path_.clear();
  keep_ = false;
}

namespace {

// Holds back the terminating signals for its lifetime, so that a file is
// never made without being registered for removal.
class TerminatingSignalsHeld {
 public:
  TerminatingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  // Restores the saved mask instead of unblocking the four signals, so one that was already
  // blocked before stays blocked.
  ~TerminatingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
  TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

Result<TempFile> createTemp(const std::string& dir, std::string_view prefix) {
  // From its creation to its registration the file is covered: a signal
  // handled meanwhile, on any thread, still finds and removes it.
  signals::Creation creation;
  // Once a terminating signal is being handled no new file may appear, since the cleanup could
  // miss it.
  if (!creation.allowed())
    return fail(Error("open " + join(dir, std::string(prefix) + "*") + ": interrupted by a signal", EINTR));
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = join(dir, std::string(prefix) + std::to_string(randomNumber()));
    TerminatingSignalsHeld held;  // a signal arriving meanwhile is handled once the file is registered
    // O_EXCL makes the open fail if the name exists in any form, even as a link, so an existing
    // file is never opened or shared.
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return fail(pathError("open", path, errno));
    }
    // Takes path and descriptor before registration, so a failed registration deletes the file on
    // return. Being declared after held, it is destroyed first, and the file is gone before
    // signals are let through again.
    TempFile t;
    t.path_ = path;
    t.fd_ = std::move(fd);
    auto slot = signals::registerPath(path);
    if (!slot) return fail(slot.error().wrap("open " + path));  // t removes the file
    t.slot_ = *slot;
    return t;
  }
  return fail(Error("open " + join(dir, std::string(prefix) + "*") + ": too many attempts", EEXIST));
}

TempDir::~TempDir() { remove(); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)), slot_(other.slot_) {
  other.path_.clear();
  other.slot_ = -1;
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    slot_ = other.slot_;
    other.path_.clear();
    other.slot_ = -1;
  }
  return *this;
}

void TempDir::remove() {
  // rmdir removes only an empty directory, so one that still has entries stays on disk; the result
  // is not checked.
  if (!path_.empty()) ::rmdir(path_.c_str());
  signals::unregisterPath(slot_);
  slot_ = -1;
  path_.clear();
}

Result<TempDir> createTempDir(const std::string& parent, std::string_view prefix) {
  std::string pattern = join(parent, std::string(prefix) + "XXXXXX");
  // mkdtemp writes the chosen name over the six X's, so it needs a writable, zero-terminated copy
  // of the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return fail(pathError("mkdir", pattern, errno));
  TempDir dir;
  // Set before registration, so that a failure there still removes the directory through the
  // destructor.
  dir.path_ = buf.data();
  auto slot = signals::registerPath(dir.path_);
  if (!slot) return fail(slot.error().wrap("mkdir " + dir.path_));  // dir removes the directory
  dir.slot_ = *slot;
  return dir;
}

Result<FileLock> FileLock::acquire(const std::string& lockPath, std::chrono::milliseconds timeout) {
  Fd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(pathError("open", lockPath, errno));
  // A steady clock keeps the waiting time right when the system time is changed.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // flock ties the lock to this open file, so moving the Fd into the result keeps it held, and a
    // second acquire() in the same process has to wait as well.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FileLock(lockPath, std::move(fd));
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(pathError("lock", lockPath, errno));
    // Checked after the attempt, so a zero timeout still tries once. With the default ten seconds
    // and 20 ms pauses there are at most about 500 tries.
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(Error("timed out waiting for lock " + lockPath, EWOULDBLOCK));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<std::string> realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return fail(pathError("realpath", path, errno));
  std::string out = real;
  // realpath allocated the buffer with malloc, so it is freed once copied.
  std::free(real);
  return out;
}

}  // namespace platform::fs
