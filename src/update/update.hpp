// Self-update: find the newest release, download the file for this platform
// and put it in the place of the running executable.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace update {

// The newest released version: the release server's version file as written
// (a leading "v" kept), else GitHub's latest-release tag without one leading "v".
platform::Result<std::string> fetchLatestVersion();

// Whether `latest` should replace `current`: any difference after one leading
// "v" is dropped from each, never when the current version is "dev".
bool isNewer(std::string_view current, std::string_view latest);

// The release file name for the platform this executable was built for,
// "tarn-linux-amd64" on 64-bit x86 Linux.
std::string binaryName();

// Downloads the release file of `version` into a new temporary file (mode
// 0600) and checks it against the digest published beside it. Returns the
// path; on failure no file is left behind.
platform::Result<std::string> downloadBinary(const std::string& version);

// Puts the file at `newPath` in the place of the running executable, keeping
// its permission bits. The running file is moved aside to ".bak", never
// written to, and moved back if the new one cannot be put in place.
platform::Status replaceBinary(const std::string& newPath);

// Pieces of the above, exposed for tests.

// The tag in GitHub's latest-release answer: the text between "\"tag_name\":\""
// and the next quote, taken as written; false when there is none.
bool parseTagName(std::string_view body, std::string& tag);

// The hex digest of a ".sha256" file: the first word, 64 hex digits, optionally
// followed by white space and the file name. Lower-cased; false when malformed.
bool parseDigestFile(std::string_view text, std::string& hexDigest);

// Whether the first bytes of a file are those of an ELF executable (an
// executable or a position-independent one).
bool looksLikeElfExecutable(std::string_view head);

}  // namespace update
