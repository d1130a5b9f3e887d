#include "backup/backup.hpp"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>

#include "backup/config_walk.hpp"
#include "backup/key_text.hpp"
#include "gitconfig/run.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"

namespace backup {
namespace {

// ENOTDIR means a parent of the path is not a directory, so the file cannot exist either. Other
// errors, such as a refused permission, do not count as absence.
bool isAbsent(const platform::Error& e) { return e.sysErrno == ENOENT || e.sysErrno == ENOTDIR; }

// A key file as the backup takes it: its text, or why it is left out.
struct KeyText {
  std::optional<std::string> text;
  std::optional<CaptureNotice::Kind> skipped;
};

// Reads a regular file (links followed) of at most kMaxKeyFileSize bytes.
// It is opened without blocking, so a FIFO is found out, never waited on; a
// device or a FIFO, or a larger file, is skipped unread.
platform::Result<KeyText> readKeyFile(const std::string& path) {
  platform::fs::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return platform::fail(platform::pathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return platform::fail(platform::pathError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return KeyText{.text = std::nullopt, .skipped = CaptureNotice::Kind::kNotRegular};
  if (static_cast<unsigned long long>(st.st_size) > kMaxKeyFileSize)
    return KeyText{.text = std::nullopt, .skipped = CaptureNotice::Kind::kTooLarge};
  auto data = platform::fs::readAll(fd.get(), path, kMaxKeyFileSize);
  if (!data) return platform::fail(data.error());
  // A file that grows while it is read is bound the same way.
  if (data->size() > kMaxKeyFileSize) return KeyText{.text = std::nullopt, .skipped = CaptureNotice::Kind::kTooLarge};
  return KeyText{.text = std::move(*data), .skipped = std::nullopt};
}

// The machine's own files, as the client finds them.
FileSource diskSource() {
  FileSource source;
  source.read = [](const std::string& path) { return readSSHConfigText(path); };
  source.match = [](const std::string& pattern) {
    std::vector<std::string> found;
    glob_t g{};
    // A pattern that matches nothing makes glob return nonzero, which gives an empty list and not
    // an error.
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        struct stat st {};
        // stat follows links, so a link to a regular file is kept, while directories and broken
        // links are dropped.
        if (::stat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode)) found.emplace_back(g.gl_pathv[i]);
      }
    }
    ::globfree(&g);
    return found;
  };
  return source;
}

}  // namespace

std::string expandPath(const std::string& path) {
  if (path.size() < 2 || !platform::startsWith(path, "~/")) return path;
  std::string home = platform::fs::homeDir();
  std::string rest = path.substr(2);
  // With HOME empty, "~/" has nothing to join and gives an empty path, while "~/.ssh/id" becomes
  // the relative ".ssh/id".
  if (home.empty() && rest.empty()) return "";
  return platform::fs::join(home, rest);
}

size_t hostCount(const Snapshot& backup) {
  size_t n = 0;
  for (const auto& file : backup.configFiles) n += hostBlocksOf(file.text).size();
  return n;
}

platform::Result<Capture> capture() {
  Capture result;
  Snapshot& backup = result.snapshot;
  // An unset or unreadable identity is not a reason to refuse a backup.
  if (auto name = gitconfig::configGet("user.name")) backup.gitUserName = *name;
  if (auto email = gitconfig::configGet("user.email")) backup.gitUserEmail = *email;

  const std::string home = platform::fs::homeDir();
  if (home.empty() || home.front() != '/')
    return platform::fail(platform::formatf("HOME %q is not an absolute path", home));
  const std::string configPath = platform::local::sshConfigPath(home);
  // Behind a link whose target is gone (a dotfiles folder moved away) the
  // setup would read as no configuration at all, and the backup would
  // replace a good one with nothing.
  if (auto s = platform::fs::checkNoDanglingLink(configPath); !s)
    return platform::fail(s.error().wrap("failed to read SSH config"));
  auto walk = walkConfig(configPath, home, diskSource());
  if (!walk) return platform::fail(walk.error().wrap("failed to parse SSH config"));

  for (auto& file : walk->files) backup.configFiles.push_back({homeForm(file.path, home), std::move(file.text)});
  std::set<std::pair<CaptureNotice::Kind, std::string>> noticed;
  auto notice = [&](CaptureNotice::Kind kind, const std::string& subject) {
    if (noticed.emplace(kind, subject).second) result.notices.push_back({kind, subject});
  };
  for (const auto& argument : walk->includesOutside) notice(CaptureNotice::Kind::kIncludeOutside, argument);

  const std::string user = localUserName();
  std::set<std::string> stored;
  for (const auto& line : walk->keyLines) {
    const std::string& value = line.arguments.front();
    KeyName name = expandKeyName(value, home, user);
    switch (name.kind) {
      case KeyName::Kind::kNone:
        continue;
      case KeyName::Kind::kHostDependent:
        notice(CaptureNotice::Kind::kHostDependent, value);
        continue;
      case KeyName::Kind::kUnexpandable:
        notice(CaptureNotice::Kind::kUnexpandable, value);
        continue;
      case KeyName::Kind::kPath:
        break;
    }
    if (!stored.insert(name.path).second) continue;
    auto read = readKeyFile(name.path);
    if (!read) {
      // The client skips a key file that is not there; so does the backup.
      if (isAbsent(read.error())) {
        notice(CaptureNotice::Kind::kKeyMissing, name.path);
        continue;
      }
      return platform::fail(read.error().wrap(platform::formatf("failed to read private key %s", name.path)));
    }
    if (read->skipped) {
      notice(*read->skipped, name.path);
      continue;
    }
    auto& content = read->text;
    KeyFile key{.path = homeForm(name.path, home)};
    if (line.keyword == "certificatefile" || isPublicKeyLine(*content)) {
      // A public key or certificate named on its own: that file is the key.
      key.publicKey = std::move(*content);
    } else {
      key.privateKey = std::move(*content);
      std::string publicPath = name.path + ".pub";
      auto publicKey = readKeyFile(publicPath);
      if (publicKey && publicKey->skipped)
        notice(*publicKey->skipped, publicPath);
      else if (publicKey)
        key.publicKey = std::move(publicKey->text);
      else if (!isAbsent(publicKey.error()))
        return platform::fail(publicKey.error().wrap(platform::formatf("failed to read public key %s", publicPath)));
    }
    backup.keyFiles.push_back(std::move(key));
  }
  return result;
}

}  // namespace backup
