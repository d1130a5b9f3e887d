// tarn git profile current: which identity git commits with here and why,
// the key ssh offers for the repository's remote, signing and the guard,
// and a warning where these disagree with the profile behind them. Read
// from git, ssh and tarn's own files; no Vault call.
#include <cstdlib>
#include <optional>

#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "git/apply_internal.hpp"
#include "git/here.hpp"
#include "git/remote_pattern.hpp"
#include "gitconfig/binding_includes.hpp"
#include "gitconfig/identity_record.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "sshconfig/document.hpp"

namespace cmd {
namespace {

// Used for values that reach the terminal. The JSON output carries the raw values, except in its
// warnings, which are built from shown() text.
std::string shown(std::string_view text) { return platform::withoutControls(text); }

// A setting with the place it was taken from. The scope, not the value, tells whether it is set,
// so a name configured as an empty string stays distinct from a missing one.
struct Setting {
  std::string value;
  std::string scope;  // empty: not set
  // Where git read the value, or the variable's name when the scope is "env".
  std::string origin;
};

// The author's name or e-mail as git takes it: the environment first, then
// the configuration's last value.
Setting authorSetting(const std::vector<git::ConfigItem>& items, const char* env, std::string_view key) {
  // An empty variable counts as unset: with GIT_AUTHOR_NAME="" the name comes from user.name.
  if (const char* v = std::getenv(env); v && *v) return {.value = v, .scope = "env", .origin = env};
  if (const auto* item = git::lastItem(items, key))
    return {.value = item->value, .scope = item->scope, .origin = item->origin};
  return {};
}

// The SSH alias and host name of tarn's host block for the key file name.
std::vector<std::string> blockHosts(const std::string& home, const std::string& keyName) {
  // An unreadable configuration gives no hosts, which later turns the host comparison off instead
  // of failing the command.
  auto text = git::readSSHConfig(platform::local::sshConfigPath(home));
  if (!text) return {};
  // Compared as text with the block's IdentityFile, without expanding either side: a block that
  // spells the key as /home/dev/.ssh/... is not matched.
  const std::string want = "~/.ssh/" + keyName;
  for (const auto& block : sshconfig::Document::parse(*text).blocks()) {
    // A block with several patterns has no single alias to report, so it is passed over.
    if (block.kind != sshconfig::BlockKind::kHost || block.patterns.size() != 1) continue;
    const auto* key = block.first("identityfile");
    if (!key || key->arguments.empty() || key->arguments[0] != want) continue;
    std::vector<std::string> hosts = {block.patterns[0]};
    // HostName is added when it differs from the alias and holds no % token, which ssh would
    // expand first. "Host github-work" with "HostName github.com" gives both names; "HostName %h"
    // gives the alias alone.
    if (const auto* name = block.first("hostname"); name && !name->arguments.empty() &&
                                                    name->arguments[0] != block.patterns[0] &&
                                                    name->arguments[0].find('%') == std::string::npos)
      hosts.push_back(name->arguments[0]);
    return hosts;
  }
  return {};
}

// The source may be set while the path is empty, when ssh was asked but named no existing file, so
// callers test the path.
struct Offered {
  std::string path;    // empty: none found
  std::string source;  // "GIT_SSH_COMMAND", "core.sshCommand" or "ssh -G <host>"
};

// The key ssh offers first for the remote's host.
Offered offeredKey(const std::vector<git::ConfigItem>& items, const std::optional<std::string>& host,
                   const std::string& home) {
  // Gives nothing when the command names no key, and the search then goes on to ssh's own
  // configuration.
  auto fromCommand = [&](const std::string& command, const std::string& source) -> std::optional<Offered> {
    auto key = git::sshCommandKey(command);
    if (!key) return std::nullopt;
    return Offered{.path = git::expandKeyPath(*key, home), .source = source};
  };
  // GIT_SSH_COMMAND takes precedence over core.sshCommand as it does in git. When it is set but
  // names no key, core.sshCommand is still not consulted, because git would not run it.
  if (const char* env = std::getenv("GIT_SSH_COMMAND"); env && *env) {
    if (auto o = fromCommand(env, "GIT_SSH_COMMAND")) return *o;
  } else if (const auto* item = git::lastItem(items, "core.sshcommand")) {
    if (auto o = fromCommand(item->value, "core.sshCommand")) return *o;
  }
  // Without a host there is no ssh configuration to resolve.
  if (!host) return {};
  // The configuration under $HOME, as the other readers of it take it.
  std::vector<std::string> args = {"-G"};
  // The file is passed only if it exists, since ssh stops with an error when -F names a missing
  // one.
  if (const std::string config = platform::local::sshConfigPath(home); platform::fs::exists(config))
    args.insert(args.end(), {"-F", config});
  // The "--" ends the options, so a host that starts with a dash is still read as a host.
  args.insert(args.end(), {"--", *host});
  // With -G ssh prints the settings it resolved for the host and does not connect.
  auto run = platform::run({.program = "ssh",
                            .args = std::move(args),
                            .in = platform::StreamMode::kNull,
                            .out = platform::StreamMode::kCollect,
                            .err = platform::StreamMode::kCollect,
                            .timeout = std::chrono::seconds(10)});
  Offered out{.path = {}, .source = "ssh -G " + *host};
  if (!run.ok()) return out;
  for (const auto& line : platform::split(run.out, '\n')) {
    // The prefix with its space is 13 characters long, hence substr(13). ssh lists its default key
    // files here too, present or not, so the first path that exists is taken.
    if (!line.starts_with("identityfile ")) continue;
    const std::string path = git::expandKeyPath(line.substr(13), home);
    if (platform::fs::exists(path)) {
      out.path = path;
      break;
    }
  }
  return out;
}

// A missing item is false. The value is trimmed and lowercased first, so " Yes" is true; a
// spelling outside the four below is false.
bool isTrue(const git::ConfigItem* item) {
  if (!item) return false;
  const std::string v = platform::toLower(platform::trimSpace(item->value));
  return v == "true" || v == "yes" || v == "on" || v == "1";
}

// An unset setting becomes JSON null, while one set to an empty string stays an object with an
// empty value.
Json settingJson(const Setting& s) {
  if (s.scope.empty()) return nullptr;
  return Json{{"value", s.value}, {"scope", s.scope}, {"origin", s.origin}};
}

// The text counterpart of settingJson(), with the same test for unset.
std::string settingText(const Setting& s) {
  if (s.scope.empty()) return text("git.profile.current.unset");
  return text("git.profile.current.setting", shown(s.value), shown(s.scope), shown(s.origin));
}

}  // namespace

// Collects everything first, then compares it with the profile behind the identity, and only then
// prints it as JSON or text. Both forms return 1 when there is a warning, so a script can test the
// status alone.
int runGitProfileCurrent(const cli::Invocation& inv) {
  auto bp = gitconfig::bindPaths();
  if (!bp) return fail("git.paths_failed", bp.error());
  const std::string home = platform::fs::homeDir();
  // The configuration is read once, and the identity, binding, remote, signing and hooks lookups
  // below all work on this one list.
  auto items = git::configHere();
  if (!items) return fail("git.profile.current.failed", items.error());
  const Setting name = authorSetting(*items, "GIT_AUTHOR_NAME", "user.name");
  const Setting email = authorSetting(*items, "GIT_AUTHOR_EMAIL", "user.email");

  // The profile behind the identity: the binding git takes last here, else
  // the profile last applied to the global identity.
  std::string kind = "none";
  // A binding wins over the applied record. From here on kind and behind go together: behind is
  // empty exactly when kind is still "none".
  std::optional<git::BindingHere> behind = git::lastBinding(*items, *bp);
  std::string recordPath;
  if (behind) {
    kind = behind->dir.empty() ? "remote" : "directory";
  } else if (auto owner = gitconfig::readIdentityRecord(); owner && *owner) {
    // Reached only when the record was read and names a profile; a record that cannot be read is
    // treated like none.
    kind = "applied";
    auto path = gitconfig::identityRecordPath();
    recordPath = path ? *path : "";
    git::BindingHere applied{.file = recordPath, .profile = (*owner)->profile, .provider = (*owner)->provider};
    // The hosts for an applied profile come from its block in the SSH configuration; if no block
    // is found the list is empty and no host warning is given.
    applied.hosts = blockHosts(home, git::keyFileName(applied.profile, applied.provider));
    // Applying set the global name and e-mail from the profile.
    for (const auto& item : *items) {
      // Files included from the global configuration also carry the scope "global", so values from
      // a binding's file are left out by their origin. The items are walked in order and a later
      // value replaces an earlier one.
      if (item.scope != "global" || bindingIn(*items, git::originFile(item), *bp)) continue;
      if (item.key == "user.email") applied.email = item.value;
      if (item.key == "user.name") applied.name = item.value;
    }
    behind = std::move(applied);
  }

  auto remote = git::defaultRemote(*items);
  // Stays empty without a remote, and for a remote whose URL has no host, such as a local path.
  std::optional<std::string> host = remote ? git::remoteHost(remote->url) : std::nullopt;
  const Offered key = offeredKey(*items, host, home);
  const git::ConfigItem* signItem = git::lastItem(*items, "commit.gpgsign");
  const git::ConfigItem* signingKey = git::lastItem(*items, "user.signingkey");
  const bool signs = isTrue(signItem);

  // The guard runs where the hooks folder is set by a guarded binding.
  const git::ConfigItem* hooksPath = git::lastItem(*items, "core.hookspath");
  // "on" needs a guarded binding and a core.hooksPath that comes from a binding's file, the same
  // test runGitGuard() makes. If the repository's own configuration sets core.hooksPath, that
  // value comes last and the state is "overridden".
  std::string guard = "off";
  if (behind && behind->guard) {
    if (hooksPath && git::bindingIn(*items, git::originFile(*hooksPath), *bp))
      guard = "on";
    else
      guard = "overridden";
  }

  std::vector<std::string> warnings;
  if (behind) {
    const std::string profileKey = git::bindingKeyPath(*behind, home);
    // Compared only when both sides are known. A host implies a remote, which is why remote->url
    // can be read here.
    if (host && !behind->hosts.empty() && !git::hostAgrees(*host, *behind, home)) {
      std::string hosts;
      for (const auto& h : behind->hosts) hosts += (hosts.empty() ? "" : ", ") + h;
      warnings.push_back(text("git.profile.current.warn_host", shown(remote->url), shown(*host), shown(behind->profile),
                              shown(hosts)));
    }
    // Warns only when the profile's key file exists; before it has been written there is nothing
    // ssh could have offered instead.
    if (!key.path.empty() && key.path != profileKey && platform::fs::exists(profileKey))
      warnings.push_back(
          text("git.profile.current.warn_key", shown(key.path), shown(behind->profile), shown(profileKey)));
    if (!behind->email.empty() && platform::toLower(email.value) != platform::toLower(behind->email))
      warnings.push_back(
          text("git.profile.current.warn_email", shown(email.value), shown(behind->profile), shown(behind->email)));
  }

  // The warnings become part of the document here and are not repeated on stderr.
  if (inv.boolFlag("json")) {
    Json profile = nullptr;
    if (behind) {
      profile = Json{{"kind", kind}, {"profile", behind->profile}, {"provider", behind->provider}};
      // An applied profile has neither dir nor remote; its file is the path of the identity
      // record.
      if (kind == "directory") profile["dir"] = behind->dir;
      if (kind == "remote") profile["remote"] = behind->remote;
      profile["file"] = behind->file;
    }
    // Unknown parts are null, so the keys are present in every case. The signing key is given only
    // when signing is on.
    Json doc{
        {"name", settingJson(name)},
        {"email", settingJson(email)},
        {"binding", profile},
        {"remote",
         remote ? Json{{"name", remote->name}, {"url", remote->url}, {"host", host ? Json(*host) : Json()}} : Json()},
        {"ssh_key", key.path.empty() ? Json() : Json{{"path", key.path}, {"source", key.source}}},
        {"signing", Json{{"enabled", signs}, {"key", signs && signingKey ? Json(signingKey->value) : Json()}}},
        {"guard", guard},
        {"warnings", warnings},
        {"agree", warnings.empty()}};
    printJson(doc);
    return warnings.empty() ? 0 : 1;
  }

  std::string out;
  out += text("git.profile.current.name", settingText(name)) + "\n";
  out += text("git.profile.current.email", settingText(email)) + "\n";
  // behind is dereferenced only under the kinds that fill it.
  if (kind == "directory")
    out += text("git.profile.current.by_directory", shown(behind->dir), shown(behind->profile), shown(behind->provider),
                shown(behind->file));
  else if (kind == "remote")
    out += text("git.profile.current.by_remote", shown(behind->remote), shown(behind->profile), shown(behind->provider),
                shown(behind->file));
  else if (kind == "applied")
    out += text("git.profile.current.by_applied", shown(behind->profile), shown(behind->provider), shown(recordPath));
  else
    out += text("git.profile.current.by_none");
  out += "\n";
  if (remote)
    out += text("git.profile.current.remote", shown(remote->name), shown(remote->url), shown(host.value_or("-")));
  else
    out += text("git.profile.current.no_remote");
  out += "\n";
  if (!key.path.empty())
    out += text("git.profile.current.key", shown(key.path), shown(key.source));
  else
    out += text("git.profile.current.no_key");
  out += "\n";
  if (signs)
    out += text("git.profile.current.signs", shown(signingKey ? signingKey->value : "-"));
  else
    out += text("git.profile.current.no_sign");
  out += "\n";
  // "overridden" also covers a core.hooksPath that is not set at all, so hooksPath may be null
  // here and its fields are then shown empty.
  if (guard == "on")
    out += text("git.profile.current.guard_on");
  else if (guard == "overridden")
    out += text("git.profile.current.guard_overridden", shown(hooksPath ? hooksPath->value : ""),
                shown(hooksPath ? hooksPath->scope : ""), shown(hooksPath ? hooksPath->origin : ""));
  else
    out += text("git.profile.current.guard_off");
  out += "\n";
  platform::printOut(out);
  // Warnings go to stderr after the report, which keeps them out of a redirected stdout.
  for (const auto& w : warnings) platform::printErr(text("git.profile.current.warning", w) + "\n");
  return warnings.empty() ? 0 : 1;
}

}  // namespace cmd
