// tarn git profile bind / unbind / bindings: identities bound to directories.
#include <optional>

#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "git/bind.hpp"
#include "git/profile.hpp"
#include "gitconfig/binding_includes.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace cmd {
namespace {

// The directory argument as it is bound; prints the refusal when it cannot be.
std::optional<std::string> boundDirectory(const std::string& arg) {
  std::string cwd;
  if (!arg.starts_with('/') && !arg.starts_with('~')) {
    auto current = platform::fs::currentDir();
    if (!current) {
      failWith(current.error());
      return std::nullopt;
    }
    cwd = std::move(*current);
  }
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

std::string providerNames(const git::Profile& profile) {
  std::string names;
  for (const auto& p : profile.providers) names += (names.empty() ? "" : ", ") + p.provider;
  return names;
}

}  // namespace

int runGitProfileBind(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  const std::string requested = inv.stringFlag("provider");
  const bool sign = inv.boolFlag("sign");
  if (!namesAccepted(name, requested.empty() ? nullptr : &requested)) return 1;
  auto dir = boundDirectory(inv.args.at(1));
  if (!dir) return 1;
  auto client = loggedInClient();
  if (!client) return 1;
  auto profile = git::loadProfile(*client, name);
  if (!profile) return fail("git.profile.set.load_failed", profile.error());
  const git::ProviderConfig* chosen = nullptr;
  if (requested.empty()) {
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
  if (auto s = git::bindDirectory(*profile, *chosen, *dir, sign, *paths, *bindPaths); !s)
    return fail("git.profile.bind.failed", s.error());
  if (sign)
    say("git.profile.bind.success_signed", name, chosen->provider, *dir);
  else
    say("git.profile.bind.success", name, chosen->provider, *dir);
  return 0;
}

int runGitProfileUnbind(const cli::Invocation& inv) {
  auto dir = boundDirectory(inv.args.at(0));
  if (!dir) return 1;
  auto bindPaths = gitconfig::bindPaths();
  if (!bindPaths) return fail("git.paths_failed", bindPaths.error());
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
  if (inv.boolFlag("json")) {
    Json list = Json::array();
    for (const auto& b : *bindings)
      list.push_back(Json{
          {"dir", b.dir}, {"profile", b.profile}, {"provider", b.provider}, {"sign", b.sign}, {"active", b.active}});
    printJson(Json{{"bindings", std::move(list)}});
    return 0;
  }
  if (bindings->empty()) {
    say("git.profile.bindings.none");
    return 0;
  }
  std::string out = text("git.profile.bindings.header") + "\n";
  for (const auto& b : *bindings) {
    out += text("git.profile.bindings.entry", platform::withoutControls(b.dir), platform::withoutControls(b.profile),
                platform::withoutControls(b.provider));
    if (b.sign) out += text("git.profile.bindings.signs");
    if (!b.active) out += text("git.profile.bindings.inactive");
    out += "\n";
  }
  platform::printOut(out);
  return 0;
}

}  // namespace cmd
