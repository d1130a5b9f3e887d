/*
 * Works out which files have to change for plain ssh to reach the configured servers, and carries
 * that out. render produces the server file, which planInstall pairs with the edited SSH
 * configuration; planInstall and planRemove read the disk but only return a plan. apply takes the
 * planner as a function, since the plan has to be made from the files as they are once the lock is
 * held. It then asks changesAnything whether there is work, and only in that case calls the hook
 * and writes.
 */
#include "servers/install.hpp"

#include <sys/stat.h>

#include "i18n/text.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"
#include "servers/taken.hpp"
#include "sshconfig/include_block.hpp"
#include "sshconfig/lock.hpp"
#include "sshconfig/value.hpp"

namespace servers {
namespace {

namespace fs = platform::fs;

// The path as ssh should be given it: "~/<below home>" when ssh's "~" is
// $HOME, else in full.
std::string forSsh(const Paths& paths, const std::string& path) {
  if (!paths.tildeIsHome) return path;
  // The closing slash keeps the match to whole path components: with home /home/al, a file below
  // /home/alice is not shortened.
  const std::string prefix = fs::clean(paths.home) + "/";
  return path.starts_with(prefix) ? "~/" + path.substr(prefix.size()) : path;
}

platform::Result<std::optional<std::string>> readIfExists(const std::string& path) {
  return fs::readFileIfExists(path);
}

bool isLink(const std::string& path) {
  // lstat looks at the link itself, where stat would follow it and never report one. A path that
  // cannot be examined counts as no link.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

platform::Result<bool> changesAnything(const change::Plan& plan) {
  auto before = change::currentFiles(plan);
  if (!before) return platform::fail(before.error());
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const auto& file = plan.files[i];
    // The current states are matched to the planned files by position.
    const auto& now = (*before)[i];
    // A planned file without content is a removal, which is a change only while the file exists.
    // With content, it is a change when the file is missing or its text differs. The mode is not
    // compared.
    if (file.content ? (!now.exists || now.content != *file.content) : now.exists) return true;
  }
  return false;
}

platform::Result<Paths> defaultPaths() {
  const std::string home = fs::homeDir();
  if (home.empty() || home.front() != '/') return platform::fail("$HOME is not an absolute path");
  auto tarn = fs::executablePath();
  if (!tarn) return platform::fail(tarn.error());
  // ssh expands "~" from the passwd entry, not from $HOME. With HOME=/tmp/h and an account home of
  // /home/al, "~/" would lead ssh to the wrong directory, so the flag is false and paths are
  // written in full. It is false as well when the account home is unknown.
  const std::string accountHome = fs::accountHome();
  return Paths{.home = home,
               .sshConfig = platform::local::sshConfigPath(home),
               .serverFile = platform::local::serverFilePath(home),
               .tarn = std::move(*tarn),
               .tildeIsHome = !accountHome.empty() && fs::clean(accountHome) == fs::clean(home)};
}

platform::Result<sshconfig::ServerFile> render(const config::Config& cfg, const Paths& paths, bool agent) {
  // When the taken names cannot be worked out the render fails, instead of producing blocks that
  // might take over one of them.
  auto taken = takenNames(paths);
  if (!taken) return platform::fail(taken.error());
  return sshconfig::renderServerFile(cfg.servers, {.tarnPath = paths.tarn,
                                                   .keyPath = forSsh(paths, platform::local::sshKeyPath(paths.home)),
                                                   .certPath = forSsh(paths, platform::local::sshCertPath(paths.home)),
                                                   .agent = agent,
                                                   .taken = std::move(*taken)});
}

platform::Result<std::string> includeArgument(const Paths& paths) {
  const std::string path = forSsh(paths, paths.serverFile);
  // The characters of the home directory do not appear in this form, so it needs neither the
  // pattern test nor the quoting below.
  if (path.starts_with("~/")) return path;
  // Include reads glob(7) patterns, where a backslash escapes too.
  if (path.find_first_of("*?[\\%") != std::string::npos || path.find("${") != std::string::npos)
    return platform::fail("Include path must not contain '*', '?', '[', '\\', '%' or \"${\": " + path);
  return sshconfig::renderArgument("Include", path);
}

platform::Result<change::Plan> planInstall(const sshconfig::ServerFile& file, const Paths& paths) {
  auto argument = includeArgument(paths);
  if (!argument) return platform::fail(argument.error());
  auto current = readIfExists(paths.sshConfig);
  if (!current) return platform::fail(current.error());
  // A missing configuration is edited as an empty text, so installing creates it with just the
  // Include.
  auto edited = sshconfig::withIncludeBlock(current->value_or(""), *argument);
  if (!edited) return platform::fail(edited.error());
  change::Plan plan;
  plan.put({.path = paths.serverFile, .content = file.text, .mode = 0600});
  plan.put({.path = paths.sshConfig, .content = std::move(*edited), .mode = 0600});
  return plan;
}

platform::Result<change::Plan> planRemove(const Paths& paths) {
  change::Plan plan;
  auto current = readIfExists(paths.sshConfig);
  if (!current) return platform::fail(current.error());
  if (*current) {
    // The result has two layers: an error when the edit fails, and an empty optional when there is
    // no marked Include to take out.
    auto edited = sshconfig::withoutIncludeBlock(**current);
    if (!edited) return platform::fail(edited.error());
    // An include without its markers is not ours to take out, and saying
    // that the file no longer includes the server file would be untrue.
    if (!*edited) {
      // Searches for both spellings, in full and with "~/", whatever tildeIsHome says, because a
      // line written by hand may use either. The message uses the short form too.
      Paths tilde = paths;
      tilde.tildeIsHome = true;
      const std::vector<std::string> names = {paths.serverFile, forSsh(tilde, paths.serverFile)};
      if (auto line = sshconfig::unmarkedInclude(**current, names))
        return platform::fail(i18n::text("ssh_config.remove.unmarked", forSsh(tilde, paths.sshConfig),
                                         static_cast<long long>(line->number), platform::withoutControls(line->text),
                                         forSsh(tilde, paths.serverFile)));
    }
    if (*edited) {
      std::optional<std::string> content = std::move(**edited);
      // An empty optional stands for removal in the plan. Behind a symbolic link the empty text is
      // written instead, so the link stays.
      if (content->empty() && !isLink(paths.sshConfig)) content.reset();
      plan.put({.path = paths.sshConfig, .content = std::move(content), .mode = 0600});
    }
  }
  auto serverFile = readIfExists(paths.serverFile);
  if (!serverFile) return platform::fail(serverFile.error());
  // Put after the configuration, the reverse of planInstall, so the Include is gone before the
  // file it names.
  if (*serverFile) plan.put({.path = paths.serverFile, .content = std::nullopt});
  return plan;
}

platform::Result<std::optional<bool>> installed(const Paths& paths) {
  auto current = readIfExists(paths.sshConfig);
  if (!current) return platform::fail(current.error());
  // An empty optional means not installed, which callers must tell apart from false: false is an
  // Include whose server file is missing or does not use the agent.
  if (!*current || !sshconfig::hasIncludeBlock(**current)) return std::optional<bool>();
  auto serverFile = readIfExists(paths.serverFile);
  if (!serverFile) return platform::fail(serverFile.error());
  return std::optional<bool>(*serverFile && sshconfig::ensuresWithAgent(**serverFile));
}

platform::Result<bool> apply(const std::function<platform::Result<change::Plan>()>& planner, const Paths& paths,
                             const change::BeforeChange& beforeChange) {
  const std::string sshDir = fs::dirName(paths.sshConfig);
  if (!fs::exists(sshDir)) {
    // The lock file lives there: made only for a change that needs it.
    auto plan = planner();
    if (!plan) return platform::fail(plan.error());
    auto changes = changesAnything(*plan);
    if (!changes) return platform::fail(changes.error());
    // Leaves before the directory is made, so a run with nothing to do, such as a removal where
    // nothing was installed, does not create it.
    if (!*changes) return false;
    if (auto s = fs::mkdirAll(sshDir, 0700); !s) return platform::fail(s.error().wrap("failed to ensure ssh dir"));
  }
  // Held in a local variable until the function returns, so the plan, the hook and the writes all
  // happen under the same lock.
  auto lock = sshconfig::lock(paths.sshConfig);
  if (!lock) return platform::fail(lock.error().wrap("failed to lock SSH config"));
  // Planned afresh even if a plan was made above: another process may have changed the files
  // before the lock was obtained, and the earlier plan would overwrite its work.
  auto plan = planner();
  if (!plan) return platform::fail(plan.error());
  auto changes = changesAnything(*plan);
  if (!changes) return platform::fail(changes.error());
  if (!*changes) return false;
  // The hook may be empty. If it fails, apply stops here with no planned file written.
  if (beforeChange) {
    if (auto s = beforeChange(*plan); !s) return platform::fail(s.error());
  }
  if (auto s = change::execute(*plan); !s) return platform::fail(s.error());
  return true;
}

}  // namespace servers
