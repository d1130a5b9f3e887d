// tarn git guard <hook> [args...]: run by the hooks of guarded bindings
// (git/guard_hooks.hpp). Refuses a commit (a merge commit too) whose author
// is not the bound profile's, and a push to a host that is not the profile's provider's, then
// runs the repository's own hook of the same name with the same arguments
// and stdin. Made to be quick: no Vault call, a few git runs.
#include <unistd.h>

#include <algorithm>

#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/report.hpp"
#include "git/guard_hooks.hpp"
#include "git/here.hpp"
#include "git/remote_pattern.hpp"
#include "gitconfig/binding_includes.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace cmd {
namespace {

std::string shown(std::string_view text) { return platform::withoutControls(text); }

std::string identity(const std::string& name, const std::string& email) {
  if (name.empty()) return "<" + email + ">";
  if (email.empty()) return name;
  return name + " <" + email + ">";
}

std::string joinedHosts(const std::vector<std::string>& hosts) {
  std::string out;
  for (const auto& h : hosts) out += (out.empty() ? "" : ", ") + h;
  return out;
}

platform::RunResult gitRun(std::vector<std::string> args) {
  return platform::run({.program = "git",
                        .args = std::move(args),
                        .in = platform::StreamMode::kNull,
                        .out = platform::StreamMode::kCollect,
                        .err = platform::StreamMode::kCollect});
}

// The commit's author against the binding's identity.
bool authorAgrees(const git::BindingHere& b, bool merge) {
  auto run = gitRun({"var", "GIT_AUTHOR_IDENT"});
  // Without an author git refuses the commit itself, in its own words.
  if (!run.ok()) return true;
  auto author = git::parseIdent(run.out);
  if (!author) return true;
  const bool nameOk = b.name.empty() || author->name == b.name;
  const bool emailOk = b.email.empty() || platform::toLower(author->email) == platform::toLower(b.email);
  if (nameOk && emailOk) return true;
  const std::string who = shown(identity(author->name, author->email));
  const std::string profile = shown(b.profile);
  const std::string want = shown(identity(b.name, b.email));
  platform::printErr((merge ? text("git.guard.merge_refused", who, profile, want)
                            : text("git.guard.commit_refused", who, profile, want)) +
                     "\n");
  return false;
}

// The push's host against the binding's provider: the URL git pushes to,
// or for a remote whose URL git rewrote into a local path, the URLs the
// remote is configured with.
bool pushAgrees(const git::BindingHere& b, const std::vector<git::ConfigItem>& items,
                const std::vector<std::string>& args) {
  if (args.size() < 2) return true;
  const std::string& name = args[0];
  const std::string& url = args[1];
  std::vector<std::string> urls;
  if (git::remoteHost(url)) {
    urls.push_back(url);
  } else {
    urls = git::pushUrls(items, name);
  }
  const std::string home = platform::fs::homeDir();
  for (const auto& u : urls) {
    auto host = git::remoteHost(u);
    if (!host || git::hostAgrees(*host, b, home)) continue;
    platform::printErr(
        text("git.guard.push_refused", shown(u), shown(*host), shown(b.profile), shown(joinedHosts(b.hosts))) + "\n");
    return false;
  }
  return true;
}

// The folder of the hooks git would run without the bindings: the last
// core.hooksPath other than tarn's folder (the user's own, set globally
// before the bindings' includes), else <git common dir>/hooks.
platform::Result<std::string> ownHooksDir(const std::string& tarnHooks) {
  std::string own;
  auto paths = gitRun({"config", "--type=path", "--get-all", "core.hooksPath"});
  if (paths.ok()) {
    std::string_view rest = paths.out;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (!line.empty() && line != tarnHooks) own = std::string(line);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (!own.empty()) return own;
  auto run = gitRun({"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (!run.ok()) return platform::fail(std::string(platform::trimSpace(run.err)));
  return std::string(platform::trimSpace(run.out)) + "/hooks";
}

// Runs the repository's own hook in place of tarn; 0 when it has none.
int runOwnHook(const std::string& hook, const std::vector<std::string>& args) {
  auto bp = gitconfig::bindPaths();
  if (!bp) return fail("git.guard.failed", bp.error());
  auto dir = ownHooksDir(git::guardHooksDir(*bp));
  if (!dir) return fail("git.guard.no_repository", dir.error().message);
  const std::string path = *dir + "/" + hook;
  if (::access(path.c_str(), X_OK) != 0) return 0;
  auto s = platform::execProgram(path, args);
  return failWith(s.error());
}

}  // namespace

int runGitGuard(const cli::Invocation& inv) {
  if (inv.args.empty()) return fail("git.guard.unknown_hook", "");
  const std::string hook = inv.args.front();
  const auto names = git::guardHookNames();
  if (std::find(names.begin(), names.end(), hook) == names.end()) return fail("git.guard.unknown_hook", shown(hook));
  const std::vector<std::string> args(inv.args.begin() + 1, inv.args.end());
  const bool checks =
      std::find(std::begin(git::kGuardedHooks), std::end(git::kGuardedHooks), hook) != std::end(git::kGuardedHooks);
  if (checks) {
    auto bp = gitconfig::bindPaths();
    if (!bp) return fail("git.guard.failed", bp.error());
    auto items = git::configHere();
    if (!items) return fail("git.guard.failed", items.error());
    // The guard runs where the hooks folder is a binding's, and judges by
    // the binding whose identity git takes here.
    const git::ConfigItem* hooksPath = git::lastItem(*items, "core.hookspath");
    auto binding = git::lastBinding(*items, *bp);
    if (hooksPath && binding && binding->guard && git::bindingIn(*items, git::originFile(*hooksPath), *bp)) {
      const bool agrees =
          hook == "pre-push" ? pushAgrees(*binding, *items, args) : authorAgrees(*binding, hook == "pre-merge-commit");
      if (!agrees) return 1;
    }
  }
  return runOwnHook(hook, args);
}

}  // namespace cmd
