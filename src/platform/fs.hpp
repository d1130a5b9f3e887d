// File-system operations with the project's rules: a file is never rewritten
// in place but replaced through a temporary file beside it; a new file gets
// the given mode less the umask, an existing file keeps its mode; new
// directories are 0700. Errors name the operation and the path
// ("open /home/u/.ssh/config: permission denied").
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::fs {

// Owns one open file descriptor and closes it when destroyed. Move-only;
// -1 means "none".
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the current descriptor (if any) and takes `fd`.
  void reset(int fd = -1);
  // Closes now and reports close's failure (errno), for writers that must know
  // the data reached the file; the descriptor is gone either way.
  int close();

 private:
  int fd_ = -1;
};

// Writes all of `data`, resuming after partial writes and EINTR. The error is
// the bare errno text ("no space left on device") with its errno; callers
// that know a path wrap it or build a pathError from sysErrno. A descriptor in
// non-blocking mode returns EAGAIN as an error too.
Status writeAll(int fd, std::string_view data);

Result<std::string> readFile(const std::string& path);

// Reads an open descriptor to its end, resuming after EINTR, or until more
// than `limit` bytes have come (the result is then longer than `limit`, and
// the rest is left unread). `path` names the file in a read error.
Result<std::string> readAll(int fd, const std::string& path, size_t limit = SIZE_MAX);

// readFile for a file that may be missing: nullopt when it does not exist
// (ENOENT), its content when it does, readFile's error on any other failure.
Result<std::optional<std::string>> readFileIfExists(const std::string& path);

// Replaces a file's content without ever truncating it in place: the data is
// written to a temporary file in the target's directory, flushed to disk,
// given the old file's permission bits (`modeWhenNew` less umask when there
// was none), renamed over the target, and the directory is flushed. A
// symbolic link is followed through every link of a chain, each relative
// target taken from the directory of the link that holds it: the links stay
// and the final target is replaced (or created, for a dangling link). A loop
// of links is the error ELOOP. On any failure the old file is left
// byte-identical and no temporary file remains.
Status replaceFile(const std::string& path, std::string_view data, mode_t modeWhenNew);

// The file that writing `path` really means: symbolic links followed one by
// one, a relative target read from the directory holding its link (never
// cleaned as text), and the directory of the result resolved physically.
// The result may not exist yet (a new file, or the target of a dangling link).
Result<std::string> resolveTarget(const std::string& path);

// Fails when the nearest entry that exists at or above `path` (the path
// itself, else its folder, and so on up) is a symbolic link whose target is
// gone, as a dotfiles folder moved away leaves ~/.ssh: nothing can be read or
// made through it. The error names that link ("open <link>: ...").
Status checkNoDanglingLink(const std::string& path);

// The absolute path with every symbolic link resolved (realpath); the path
// must exist.
Result<std::string> realPath(const std::string& path);

// The same as replaceFile, except that the file ends with exactly `mode`
// (not less the umask), whether it existed or not; for putting a saved file
// back as it was.
Status replaceFileWithMode(const std::string& path, std::string_view data, mode_t mode);

// replaceFile for a file holding a secret (a private key): whatever mode an
// existing file had, the result is readable and writable by its owner at most
// (0600, or stricter where the old file was stricter, always owner-readable);
// a new file gets 0600 less umask. With `exactMode` (putting a saved file
// back) that mode is used, cut down the same way.
Status replacePrivateFile(const std::string& path, std::string_view data,
                          std::optional<mode_t> exactMode = std::nullopt);

// replaceFile for a file that says whom to trust (allowed signers): whatever
// mode an existing file had, no one but its owner may write it afterwards.
Status replaceTrustedFile(const std::string& path, std::string_view data, mode_t modeWhenNew);

// Copies `source` over `destination` the way replaceFile writes: the content
// goes to a temporary file beside the destination and is renamed over it; an
// existing destination keeps its mode, a new one gets `mode` less umask
// (set-id bits included). Errors are the system's, naming the file concerned.
Status copyFile(const std::string& source, const std::string& destination, mode_t mode);

// The process's file mode creation mask, read without changing it for good
// (umask has no read-only form: it is set and put back at once).
mode_t currentUmask();

// mkdir -p with `mode` (less umask) for every directory created.
Status mkdirAll(const std::string& path, mode_t mode = 0700);

bool exists(const std::string& path);  // any kind of entry; failures count as absent

// The names in a directory, sorted, without "." and "..". A missing directory
// is an error of kind NotFound; any other failure an ordinary one.
Result<std::vector<std::string>> listDir(const std::string& path);

// The working directory as the system reports it (symbolic links resolved).
Result<std::string> currentDir();
Status removeFile(const std::string& path);
// Makes the file that writing `path` means absent again: symbolic links are
// followed as replaceFile follows them and stay; their final target goes. A
// target already absent is no error.
Status removeThroughLinks(const std::string& path);

// Path helpers: join with '/', and lexical cleaning (no doubled or trailing
// separators, "." and ".." resolved where possible).
std::string join(std::string_view a, std::string_view b);
std::string clean(std::string_view path);
std::string dirName(std::string_view path);

// $HOME exactly as the environment has it; empty when unset (an empty $HOME
// stays empty too). The one place the tool asks for the home directory.
std::string homeDir();
// The name of the account running the tool, as the passwd database gives it;
// the user id in decimal when it has no entry.
std::string userName();
// The home directory the passwd database gives the running account (where
// OpenSSH looks for ~/.ssh/config and expands "~"); empty when it has none.
std::string accountHome();
// The running executable as the kernel reports it: absolute, links resolved.
Result<std::string> executablePath();
// $TMPDIR when set and non-empty, else /tmp.
std::string tempDir();

// A file made exclusively with mode 0600 by createTemp. While the object
// lives the path is registered with platform/signals, so a terminating signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes the file, whichever thread made
// it and whenever the signal comes (none is made once one is being handled); destroying the object
// closes the descriptor and removes the file, unless keep() handed it over.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  Fd& fd() { return fd_; }
  int get() const { return fd_.get(); }

  // The file stays on disk after this object goes (and is no longer removed
  // on a signal); returns its path. The descriptor stays owned here.
  std::string keep();
  // Closes the descriptor and removes the file now.
  void remove();

 private:
  friend Result<TempFile> createTemp(const std::string& dir, std::string_view prefix);
  std::string path_;
  Fd fd_;
  int slot_ = -1;  // signal registry slot, -1 when not registered
  bool keep_ = false;
};

// Creates a new file exclusively with mode 0600 in `dir`, named prefix plus a
// random part (prefix "vaultkv-" gives "vaultkv-8412094417").
Result<TempFile> createTemp(const std::string& dir, std::string_view prefix);

// A private directory (mode 0700) made by mkdtemp under `parent`, for files
// that must not sit in a shared folder beside names others could choose.
// While the object lives the directory is registered with platform/signals;
// destroying it removes the directory, which must be empty by then (files
// in it are TempFiles that go first).
class TempDir {
 public:
  TempDir() = default;
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  friend Result<TempDir> createTempDir(const std::string& parent, std::string_view prefix);
  void remove();
  std::string path_;
  int slot_ = -1;
};

Result<TempDir> createTempDir(const std::string& parent, std::string_view prefix);

// An exclusive advisory lock (flock) on `lockPath`, held for the object's
// lifetime, for read-modify-write of a shared file: by convention the lock
// file is "<file>.lock" beside the file it protects. The lock file is created
// with mode 0600 when missing and left in place. Waiting polls until
// `timeout`; past it acquire() fails with "timed out waiting for lock <path>".
class FileLock {
 public:
  static Result<FileLock> acquire(const std::string& lockPath,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = default;
  const std::string& path() const { return path_; }

 private:
  FileLock(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;
  Fd fd_;  // closing it releases the lock
};

}  // namespace platform::fs
