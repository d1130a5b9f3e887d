#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/crypto.hpp"
#include "platform/error.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "update/endpoints.hpp"
#include "update/update.hpp"

namespace update {
namespace {

using platform::Error;
using platform::pathError;
using platform::Status;
namespace fs = platform::fs;

Error installFailed(const Error& cause) { return cause.wrap("failed to install new binary"); }

// Copies the download into `staged`, hashing what is read back, so that the
// bytes installed are the bytes whose digest was published.
Status copyChecked(const Download& download, const fs::TempFile& staged) {
  auto digest = platform::crypto::Sha256::start();
  if (!digest) return platform::fail(installFailed(digest.error()));
  char buf[65536];
  for (off_t offset = 0;;) {
    ssize_t n = ::pread(download.fd(), buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::fail(installFailed(pathError("read", download.path(), errno)));
    }
    if (n == 0) break;
    std::string_view piece(buf, static_cast<size_t>(n));
    if (auto s = digest->update(piece); !s) return platform::fail(installFailed(s.error()));
    if (auto s = fs::writeAll(staged.get(), piece); !s)
      return platform::fail(installFailed(pathError("write", staged.path(), s.error().sysErrno)));
    offset += n;
  }
  auto actual = digest->finishHex();
  if (!actual) return platform::fail(installFailed(actual.error()));
  if (*actual != download.hexDigest())
    return platform::fail(Error(platform::formatf(
        "download verification failed: SHA-256 %s does not match the published %s", *actual, download.hexDigest())));
  return {};
}

// The executable's owner and group where we may give them (root may), and
// its permission bits whatever the umask; the set-id bits only when the
// owner and group are the old ones, since they would otherwise grant other
// rights than before.
Status takeOver(const fs::TempFile& staged, const struct stat& old) {
  bool sameOwner = old.st_uid == ::geteuid() && old.st_gid == ::getegid();
  if (!sameOwner) {
    if (::fchown(staged.get(), old.st_uid, old.st_gid) == 0)
      sameOwner = true;
    else if (errno != EPERM && errno != EINVAL)
      return platform::fail(installFailed(pathError("chown", staged.path(), errno)));
  }
  mode_t mode = old.st_mode & 07777;
  if (!sameOwner) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (::fchmod(staged.get(), mode) != 0) return platform::fail(installFailed(pathError("chmod", staged.path(), errno)));
  if (::fsync(staged.get()) != 0) return platform::fail(installFailed(pathError("sync", staged.path(), errno)));
  return {};
}

}  // namespace

Status replaceBinary(Download download, std::string_view version) {
  auto exe = fs::executablePath();
  if (!exe) return platform::fail(exe.error().wrap("failed to detect current binary path"));
  struct stat st;
  if (::stat(exe->c_str(), &st) != 0)
    return platform::fail(pathError("stat", *exe, errno).wrap("failed to stat current binary"));

  const std::string dir = fs::dirName(*exe);
  const std::string stagedPrefix = "." + exe->substr(exe->find_last_of('/') + 1) + ".tmp-";
  removeLeftovers(dir, stagedPrefix, false);

  // The new executable is made complete beside the old one, which stays in
  // place until the rename below; a signal until then removes the copy.
  auto staged = createMarkedTemp(dir, stagedPrefix);
  if (!staged) return platform::fail(installFailed(staged.error()));
  // A file open for writing cannot be run, so the mark is also held by a
  // reader, opened while the file's mode still lets us read it.
  auto mark = keepMarked(*staged);
  if (!mark) return platform::fail(installFailed(mark.error()));
  if (auto s = copyChecked(download, *staged); !s) return s;
  if (auto s = takeOver(*staged, st); !s) return s;
  if (staged->fd().close() != 0) return platform::fail(installFailed(pathError("close", staged->path(), errno)));

  if (auto s = tryRelease(staged->path(), version, currentEndpoints().trialTimeout); !s) return s;

  if (::rename(staged->path().c_str(), exe->c_str()) != 0) {
    int err = errno;
    return platform::fail(
        installFailed(Error("rename " + staged->path() + " " + *exe + ": " + platform::errnoText(err), err)));
  }
  staged->keep();
  // The new name is in place whatever this says; some file systems cannot
  // flush a directory at all.
  fs::Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.valid()) ::fsync(dirFd.get());
  return {};
}

}  // namespace update
