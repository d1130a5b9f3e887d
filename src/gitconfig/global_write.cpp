/*
 * Changes the global git configuration by one replacement of its file. editGlobal locks the
 * bindings, then the file, has composeGlobal run git on a scratch copy, and writes only when the
 * text differs; orderBindingIncludes does so with no edits and leaves the bindings lock to its
 * caller. The text is read once the file's lock is held, so no git that honours the lock can
 * change it before the replacement.
 */
#include "gitconfig/global_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "gitconfig/binding_includes.hpp"
#include "gitconfig/run.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"

namespace gitconfig {

namespace {

// Another git holds the file only briefly; a few short waits see it through.
constexpr int kLockTries = 10;
constexpr auto kLockPause = std::chrono::milliseconds(100);

// git's own lock of a configuration file: "<file>.lock", made exclusively,
// removed when this goes (and on a terminating signal).
class GitLock {
 public:
  static platform::Result<GitLock> take(const std::string& file) {
    GitLock lock;
    lock.path_ = file + ".lock";
    for (int attempt = 1;; ++attempt) {
      int err = 0;
      {
        platform::signals::Creation creation;
        if (!creation.allowed()) return platform::fail(platform::pathError("open", lock.path_, EINTR));
        platform::fs::Fd fd(::open(lock.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid()) {
          // Until slot_ is set the destructor does nothing, so a failed registration has to remove
          // the file here.
          auto slot = platform::signals::registerPath(lock.path_);
          if (!slot) {
            ::unlink(lock.path_.c_str());
            return platform::fail(slot.error());
          }
          lock.slot_ = *slot;
          return lock;
        }
        err = errno;
      }
      // Only EEXIST, a lock already there, is worth another try; a missing folder or denied access
      // fails at once.
      if (err != EEXIST || attempt == kLockTries)
        return platform::fail(platform::Error(
            platform::formatf("could not lock config file %s: %s", lock.path_, platform::errnoText(err)), err));
      std::this_thread::sleep_for(kLockPause);
    }
  }
  // The source gives up its slot; otherwise its destructor would delete the lock file while the
  // new owner still relies on it.
  GitLock(GitLock&& other) noexcept : path_(std::move(other.path_)), slot_(other.slot_) { other.slot_ = -1; }
  GitLock& operator=(GitLock&&) = delete;
  // The file goes before its registration, so a terminating signal between the two steps still
  // finds the path registered. A slot of -1 marks an object with no file to remove.
  ~GitLock() {
    if (slot_ < 0) return;
    ::unlink(path_.c_str());
    platform::signals::unregisterPath(slot_);
  }

 private:
  GitLock() = default;
  std::string path_;
  int slot_ = -1;
};

}  // namespace

platform::Result<ComposedGlobal> composeGlobal(const std::vector<ConfigEdit>& edits) {
  ComposedGlobal composed{.path = globalConfigPath(), .before = std::nullopt, .after = {}};
  if (composed.path.empty()) return platform::fail("$HOME is not defined");
  auto read = platform::fs::readFileIfExists(composed.path);
  if (!read) {
    platform::Error error = read.error().wrap("failed to read the global git configuration");
    return platform::fail(edits.empty() || edits.front().failure.empty() ? error : error.wrap(edits.front().failure));
  }
  composed.before = std::move(*read);
  // Beside the file as it is named, so that git reads a relative include
  // of the copy as it reads the file's.
  const std::string dir = platform::fs::dirName(composed.path);
  if (auto s = platform::fs::mkdirAll(dir, 0700); !s) return platform::fail(s.error());
  auto scratch = platform::fs::createTemp(dir, ".gitconfig-tarn-");
  if (!scratch) return platform::fail(scratch.error().wrap("failed to compose the global git configuration"));
  if (auto s = platform::fs::writeAll(scratch->get(), composed.before.value_or("")); !s)
    return platform::fail(s.error().wrap("failed to compose the global git configuration"));
  for (const auto& edit : edits) {
    std::vector<std::string> args = {"--file", scratch->path()};
    if (edit.value) {
      args.insert(args.end(), {edit.key, *edit.value});
    } else {
      args.insert(args.end(), {"--unset-all", edit.key});
    }
    auto run = gitConfigRun(args);
    // Exit status 5 passes only for a removal, where the key is already absent as wanted; from a
    // set it is a failure. The first failure ends the loop with the real file untouched.
    if (run.ok() || (!edit.value && run.exitCode == kGitNothingToUnset)) continue;
    platform::printErr(platform::caretNotation(run.err));
    return platform::fail(edit.failure.empty() ? *run.error : run.error->wrap(edit.failure));
  }
  // Done after the last edit because git appends a new section at the end of the file: user.name
  // set in a file without [user] would land behind the includes and, as the last value wins,
  // override theirs.
  if (auto s = moveBindingsLast(scratch->path()); !s) return platform::fail(s.error());
  // Read by path, not through the descriptor: git config replaces the file by a rename, so after
  // an edit the descriptor still refers to the old text.
  auto after = platform::fs::readFile(scratch->path());
  if (!after) return platform::fail(after.error().wrap("failed to compose the global git configuration"));
  composed.after = std::move(*after);
  return composed;
}

platform::Result<std::string> globalTarget() {
  const std::string path = globalConfigPath();
  if (path.empty()) return platform::fail("$HOME is not defined");
  return platform::fs::resolveTarget(path);
}

platform::Status checkSetOnce(const std::string& key) {
  const std::string path = globalConfigPath();
  if (path.empty()) return platform::fail("$HOME is not defined");
  auto run = gitConfigRun({"--file", path, "--get-all", "-z", key});
  if (run.exitCode == 1 && run.err.empty()) return {};  // not set, or no file
  if (!run.ok()) {
    platform::printErr(platform::caretNotation(run.err));
    return platform::fail(run.error->wrap(platform::formatf("failed to read %s of %s", key, path)));
  }
  // With -z a NUL ends each value, so a line feed inside a value does not count: "Ann\0Ann Lee\0"
  // gives 2.
  const auto values = std::count(run.out.begin(), run.out.end(), '\0');
  if (values > 1)
    return platform::fail(
        platform::formatf("%s sets %s %d times; keep one of them and try again", path, key, static_cast<int>(values)));
  return {};
}

platform::Status editGlobal(const std::vector<ConfigEdit>& edits) {
  if (edits.empty()) return {};
  // A failure before git runs is told as the first setting's.
  auto told = [&](const platform::Error& error) {
    return platform::fail(edits.front().failure.empty() ? error : error.wrap(edits.front().failure));
  };
  auto bindings = lockBindingsIfAny();
  if (!bindings) return told(bindings.error());
  const std::string path = globalConfigPath();
  auto target = globalTarget();
  if (!target) return told(target.error());
  // The lock goes beside the link's target: for ~/.gitconfig linked to dotfiles/gitconfig it is
  // dotfiles/gitconfig.lock. The git runs in composeGlobal lock the scratch copy instead, so they
  // do not meet this one.
  auto lock = GitLock::take(*target);
  if (!lock) return told(lock.error());
  auto composed = composeGlobal(edits);
  // Not passed through told: composeGlobal already puts the failure text before read and git
  // errors, and it would appear twice.
  if (!composed) return platform::fail(composed.error());
  if (composed->before.value_or("") == composed->after) return {};
  // git makes its configuration file readable by all, less the umask.
  if (auto s = platform::fs::replaceFile(path, composed->after, 0644); !s) return told(s.error());
  return {};
}

platform::Status orderBindingIncludes() {
  const std::string path = globalConfigPath();
  auto target = globalTarget();
  if (!target) return platform::fail(target.error());
  if (!platform::fs::exists(path)) return {};
  auto lock = GitLock::take(*target);
  if (!lock) return platform::fail(lock.error());
  auto composed = composeGlobal({});
  if (!composed) return platform::fail(composed.error());
  if (composed->before.value_or("") == composed->after) return {};
  if (auto s = platform::fs::replaceFile(path, composed->after, 0644); !s)
    return platform::fail(s.error().wrap("failed to order the bindings in the global git configuration"));
  return {};
}

platform::Status runGitConfig(const std::string& key, const std::string& value) {
  return editGlobal({{.key = key, .value = value}});
}

}  // namespace gitconfig
