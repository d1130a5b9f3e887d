// tarn git profile bind / unbind / bindings: identities bound to directories
// and to remotes.
#include <optional>

#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "git/bind.hpp"
#include "git/profile.hpp"
#include "gitconfig/binding_includes.hpp"
#include "gitconfig/version.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace cmd {
namespace {

// The directory argument as it is bound; prints the refusal when it cannot be.
std::optional<std::string> boundDirectory(const std::string& arg) {
  // cwd is looked up only for a relative argument and stays empty for one that starts with / or ~,
  // so an absolute path can be bound even where the current directory cannot be read.
  std::string cwd;
  if (!arg.starts_with('/') && !arg.starts_with('~')) {
    auto current = platform::fs::currentDir();
    if (!current) {
      failWith(current.error());
      return std::nullopt;
    }
    cwd = std::move(*current);
  }
  // An empty home is refused only for "~" and "~/...", which cannot be resolved without it; for an
  // argument such as /srv/work it is passed on as it is.
  const std::string home = platform::fs::homeDir();
  if (home.empty() && (arg == "~" || arg.starts_with("~/"))) {
    fail("git.paths_failed", platform::Error("$HOME is not defined"));
    return std::nullopt;
  }
  auto dir = git::bindingDirectory(arg, cwd, home);
  if (!dir) {
    failWith(dir.error());
    return std::nullopt;
  }
  return *dir;
}

// The --remote pattern, parsed, on a git that can bind by remote; prints
// the refusal otherwise.
std::optional<git::RemotePattern> remotePattern(const std::string& arg) {
  // Only the pattern is checked here. The git version is checked by gitBindsByRemote(), which bind
  // calls and unbind does not, so a remote binding can still be removed under an older git.
  auto pattern = git::parseRemotePattern(arg);
  if (!pattern) {
    failWith(pattern.error());
    return std::nullopt;
  }
  return *pattern;
}

// True when the installed git is 2.36 or later, the first release whose conditional includes can
// test a remote's URL. An unreadable version and a version that is too old both give false, each
// after its own refusal line.
bool gitBindsByRemote() {
  auto version = gitconfig::gitVersion();
  if (!version) {
    fail("git.profile.bind.remote_git", version.error());
    return false;
  }
  if (!version->atLeast(2, 36)) {
    fail("git.profile.bind.remote_old_git", platform::withoutControls(version->text));
    return false;
  }
  return true;
}

// Joins the names as "github, gitlab" for the refusals that ask for another --provider; a profile
// without providers gives an empty string.
std::string providerNames(const git::Profile& profile) {
  std::string names;
  for (const auto& p : profile.providers) names += (names.empty() ? "" : ", ") + p.provider;
  return names;
}

}  // namespace

// The arguments, the directory or pattern, the git version and tarn's own path are all checked
// before loggedInClient(), so a mistake in them is reported without a login. The binding is
// written last, once the profile and provider are known.
int runGitProfileBind(const cli::Invocation& inv) {
  if (inv.args.empty()) return fail("git.profile.bind.target");
  const std::string& name = inv.args.at(0);
  const std::string requested = inv.stringFlag("provider");
  const std::string remoteArg = inv.stringFlag("remote");
  const bool byRemote = !remoteArg.empty();
  git::BindOptions options{.sign = inv.boolFlag("sign"), .guard = inv.boolFlag("guard"), .tarn = {}};
  // Exactly one target is accepted. A name and a directory without --remote compare false with
  // true and pass, as does a name alone with --remote (true with false); a name alone, or a
  // directory together with --remote, compares equal and is refused.
  if (byRemote == (inv.args.size() == 2)) return fail("git.profile.bind.target");
  if (!namesAccepted(name, requested.empty() ? nullptr : &requested)) return 1;
  // One of these two is filled, depending on byRemote; the later code dereferences them under the
  // same condition.
  std::optional<std::string> dir;
  std::optional<git::RemotePattern> pattern;
  if (byRemote) {
    pattern = remotePattern(remoteArg);
    // The order matters: git is asked for its version only after the pattern has parsed.
    if (!pattern || !gitBindsByRemote()) return 1;
  } else {
    dir = boundDirectory(inv.args.at(1));
    if (!dir) return 1;
  }
  // A guarded binding needs the path of this executable for its hooks, so a failure to find it
  // stops the command before anything is written.
  if (options.guard) {
    auto tarn = platform::fs::executablePath();
    if (!tarn) return fail("git.profile.bind.failed", tarn.error());
    options.tarn = std::move(*tarn);
  }
  auto client = loggedInClient();
  if (!client) return 1;
  auto profile = git::loadProfile(*client, name);
  if (!profile) return fail("git.profile.set.load_failed", profile.error());
  // Points into profile->providers, so profile must stay alive and its list unchanged until the
  // binding is made and reported.
  const git::ProviderConfig* chosen = nullptr;
  if (requested.empty()) {
    // Without --provider the choice is clear only for a profile with exactly one; none, or two and
    // more, ends in the refusal that lists the names.
    if (profile->providers.size() != 1) return fail("git.profile.bind.choose_provider", name, providerNames(*profile));
    chosen = &profile->providers.front();
  } else {
    for (const auto& p : profile->providers) {
      if (p.provider == requested) chosen = &p;
    }
    if (!chosen) return fail("git.profile.bind.no_provider", name, requested, providerNames(*profile));
  }
  auto paths = git::defaultPaths();
  if (!paths) return fail("git.paths_failed", paths.error());
  auto bindPaths = gitconfig::bindPaths();
  if (!bindPaths) return fail("git.paths_failed", bindPaths.error());
  auto bound = byRemote ? git::bindRemote(*profile, *chosen, *pattern, options, *paths, *bindPaths)
                        : git::bindDirectory(*profile, *chosen, *dir, options, *paths, *bindPaths);
  if (!bound) return fail("git.profile.bind.failed", bound.error());
  if (byRemote && options.sign)
    say("git.profile.bind.success_remote_signed", name, chosen->provider, platform::withoutControls(pattern->given));
  else if (byRemote)
    say("git.profile.bind.success_remote", name, chosen->provider, platform::withoutControls(pattern->given));
  else if (options.sign)
    say("git.profile.bind.success_signed", name, chosen->provider, *dir);
  else
    say("git.profile.bind.success", name, chosen->provider, *dir);
  if (options.guard) say("git.profile.bind.guarded");
  return 0;
}

// Works from the local binding files alone, with no login and no profile loaded, so a binding can
// be removed after its profile is gone.
int runGitProfileUnbind(const cli::Invocation& inv) {
  const std::string remoteArg = inv.stringFlag("remote");
  // Refuses both targets and no target: the two emptiness tests are equal in either case and
  // differ only when one target is given.
  if (remoteArg.empty() == inv.args.empty()) return fail("git.profile.unbind.target");
  auto bindPaths = gitconfig::bindPaths();
  if (!bindPaths) return fail("git.paths_failed", bindPaths.error());
  if (!remoteArg.empty()) {
    auto pattern = remotePattern(remoteArg);
    if (!pattern) return 1;
    const std::string shownPattern = platform::withoutControls(pattern->given);
    // A binding that does not exist gets its own message, apart from a failure to change the
    // files.
    if (auto s = git::unbindRemote(*pattern, *bindPaths); !s) {
      if (s.error().isNotFound()) return fail("git.profile.unbind.none", shownPattern);
      return fail("git.profile.unbind.failed", s.error());
    }
    say("git.profile.unbind.success", shownPattern);
    return 0;
  }
  // Goes through the same resolution as bind, so the same argument given from the same place names
  // the same directory.
  auto dir = boundDirectory(inv.args.at(0));
  if (!dir) return 1;
  if (auto s = git::unbindDirectory(*dir, *bindPaths); !s) {
    if (s.error().isNotFound()) return fail("git.profile.unbind.none", *dir);
    return fail("git.profile.unbind.failed", s.error());
  }
  say("git.profile.unbind.success", *dir);
  return 0;
}

int runGitProfileBindings(const cli::Invocation& inv) {
  auto bindPaths = gitconfig::bindPaths();
  if (!bindPaths) return fail("git.paths_failed", bindPaths.error());
  auto bindings = git::listBindings(*bindPaths);
  if (!bindings) return fail("git.profile.bindings.failed", bindings.error());
  // Comes before the check for an empty list, so that --json prints an empty "bindings" array and
  // not the sentence meant for people.
  if (inv.boolFlag("json")) {
    Json list = Json::array();
    for (const auto& b : *bindings) {
      // An empty dir is what marks a remote binding, here and in the text output below.
      Json entry = b.dir.empty() ? Json{{"kind", "remote"}, {"remote", b.remote}, {"urls", b.urls}}
                                 : Json{{"kind", "directory"}, {"dir", b.dir}};
      entry.update(Json{{"profile", b.profile},
                        {"provider", b.provider},
                        {"sign", b.sign},
                        {"guard", b.guard},
                        {"active", b.active}});
      list.push_back(std::move(entry));
    }
    printJson(Json{{"bindings", std::move(list)}});
    return 0;
  }
  if (bindings->empty()) {
    say("git.profile.bindings.none");
    return 0;
  }
  std::string out;
  // Each header is printed once, before the first binding of its kind, so the entries stand under
  // the right header only if the list keeps the kinds together.
  bool dirs = false, remotes = false;
  for (const auto& b : *bindings) {
    if (b.dir.empty() && !remotes) {
      out += text("git.profile.bindings.remote_header") + "\n";
      remotes = true;
    } else if (!b.dir.empty() && !dirs) {
      out += text("git.profile.bindings.header") + "\n";
      dirs = true;
    }
    out += text("git.profile.bindings.entry", platform::withoutControls(b.dir.empty() ? b.remote : b.dir),
                platform::withoutControls(b.profile), platform::withoutControls(b.provider));
    // The notes are appended to the entry's own line, which is ended only after the last of them.
    if (b.sign) out += text("git.profile.bindings.signs");
    if (b.guard) out += text("git.profile.bindings.guards");
    if (!b.active) out += text("git.profile.bindings.inactive");
    out += "\n";
  }
  platform::printOut(out);
  return 0;
}

}  // namespace cmd
