// File-system operations with the project's rules: a new file gets the given
// mode less the umask, an existing file is truncated and keeps its mode, new
// directories are 0700. Errors name the operation and the path
// ("open /home/u/.ssh/config: permission denied").
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::fs {

Result<std::string> readFile(const std::string& path);

// Writes the whole file in place (create with `mode` less umask, or truncate
// and keep the existing mode).
Status writeFile(const std::string& path, std::string_view data, mode_t mode);

// Replaces a file's content without ever truncating it in place: the data is
// written to a temporary file in the same directory, flushed, given the old
// file's permission bits (`modeWhenNew` less umask when there was none) and
// renamed over it. A symbolic link is followed: the link stays and its target
// is replaced. On any failure the old file is left as it was.
Status replaceFile(const std::string& path, std::string_view data, mode_t modeWhenNew);

// mkdir -p with `mode` (less umask) for every directory created.
Status mkdirAll(const std::string& path, mode_t mode = 0700);

bool exists(const std::string& path);  // any kind of entry; failures count as absent
Status removeFile(const std::string& path);

// Path helpers: join with '/', and lexical cleaning (no doubled or trailing
// separators, "." and ".." resolved where possible).
std::string join(std::string_view a, std::string_view b);
std::string clean(std::string_view path);
std::string dirName(std::string_view path);

// $HOME, or empty when unset.
std::string homeDir();
// $TMPDIR when set and non-empty, else /tmp.
std::string tempDir();

// Creates a new file exclusively with mode 0600 in `dir`, named prefix plus a
// random part (prefix "vaultkv-" gives "vaultkv-8412094417"). Returns the path
// and an open descriptor.
struct TempFile {
  std::string path;
  int fd = -1;
};
Result<TempFile> createTemp(const std::string& dir, std::string_view prefix);

}  // namespace platform::fs
