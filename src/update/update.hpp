// Self-update: find the newest release, download the file for this platform
// and put it in the place of the running executable.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/fs.hpp"

namespace update {

// The newest released version: the release server's version file as written
// (a leading "v" kept), else GitHub's latest-release tag without one leading "v".
// `limit` shortens each request's time limit (a check that must not hold up
// others); it never lengthens it.
platform::Result<std::string> fetchLatestVersion(std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Whether `latest` should replace `current`: any difference after one leading
// "v" is dropped from each, never when the current version is "dev".
bool isNewer(std::string_view current, std::string_view latest);

// The release file name for the platform this executable was built for,
// "tarn-linux-amd64" on 64-bit x86 Linux.
std::string binaryName();

// A downloaded release file that matched its published digest and is an
// executable for this machine: a temporary file (mode 0600) in the temporary
// directory, held open and marked in use while this object lives, removed
// when it goes (or when a terminating signal ends the tool).
class Download {
 public:
  Download(platform::fs::TempFile file, std::string hexDigest)
      : file_(std::move(file)), hexDigest_(std::move(hexDigest)) {}

  const std::string& path() const { return file_.path(); }
  int fd() const { return file_.get(); }
  // The published SHA-256 that the file matched, 64 lower-case hex digits.
  const std::string& hexDigest() const { return hexDigest_; }

 private:
  platform::fs::TempFile file_;
  std::string hexDigest_;
};

// Downloads the release file of `version` and checks it: its digest against
// the one published beside it, then that it is an executable for this
// machine (checkElf). On failure no file is left behind.
platform::Result<Download> downloadBinary(const std::string& version);

// Puts the downloaded file in the place of the running executable, which is
// never written to nor moved: a copy is made beside it under a temporary
// name, checked against the digest again, given the executable's permission
// bits (and owner and group where permitted) whatever the umask, flushed,
// tried (tryRelease with `version`), and renamed over the executable in one
// step; the directory is then flushed. Until that rename the old executable
// is in place, after it the new one; on failure or a terminating signal the
// copy is removed. The download is removed in every case.
platform::Status replaceBinary(Download download, std::string_view version);

// Pieces of the above, exposed for tests.

// The tag in GitHub's latest-release answer: the text between "\"tag_name\":\""
// and the next quote, taken as written; an error when there is none.
platform::Result<std::string> parseTagName(std::string_view body);

// The hex digest of a ".sha256" file: the first word, 64 hex digits, optionally
// followed by white space and the file name. Lower-cased; an error when
// malformed.
platform::Result<std::string> parseDigestFile(std::string_view text);

// What an ELF header says about running the file on this machine.
enum class ElfFit {
  kRunsHere,          // this build's class, byte order and machine; ET_EXEC, or ET_DYN with an interpreter
  kNotElfExecutable,  // not ELF, damaged, or an object, core or other non-program file
  kOtherMachine,      // a program for another machine, class or byte order
  kSharedLibrary,     // ET_DYN without a program interpreter
};
struct ElfVerdict {
  ElfFit fit;
  std::string builtFor;  // kOtherMachine: "AArch64 (64-bit, little-endian)"
};
// Up to `size` bytes of the file from `offset`; fewer at its end.
using ReadAt = std::function<std::string(uint64_t offset, size_t size)>;
ElfVerdict checkElf(const ReadAt& read);
// This build's machine as checkElf describes one: "x86-64 (64-bit, little-endian)".
std::string thisMachine();

// The trial run of a release before it is installed: `path --version` with
// no standard input, an environment of PATH alone, killed after `limit`. It
// must exit 0 having printed exactly "tarn version <version>" and a line feed
// (one leading "v" of either version ignored). Errors carry no errno.
platform::Status tryRelease(const std::string& path, std::string_view version, std::chrono::milliseconds limit);

// Files of an update in progress are marked in use with a shared flock; an
// update killed outright (SIGKILL, a power cut) leaves them unmarked.

// createTemp, the mark taken before any clean-up may count the file as left over.
platform::Result<platform::fs::TempFile> createMarkedTemp(const std::string& dir, std::string_view prefix);
// A read-only descriptor on `file` that keeps it marked once the file's own
// descriptor is closed (as it must be before the file can be run).
platform::Result<platform::fs::Fd> keepMarked(const platform::fs::TempFile& file);
// Removes the unmarked regular files in `dir` named `prefix` and decimal
// digits; with `onlyOwn`, only those owned by this user. Failures are ignored.
void removeLeftovers(const std::string& dir, std::string_view prefix, bool onlyOwn);

}  // namespace update
