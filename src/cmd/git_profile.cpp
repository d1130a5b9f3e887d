/*
 * Lists, shows, applies and deletes git profiles held in Vault, with one handler per command.
 * Show, set and delete take the profile name from the first argument and need a logged-in client
 * before they read or change a profile, while the listing makes its client without a token check.
 * Show reduces each provider to a summary, which the formatting helpers render as text or JSON.
 * Set applies the loaded profile to the local paths and hands that apply a hook which saves an
 * undo set and fills in what is reported afterwards.
 */
#include "cmd/cmd.hpp"
#include "cmd/confirm.hpp"
#include "cmd/git_change.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "git/apply.hpp"
#include "git/profile.hpp"
#include "git/profile_show.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"
#include "vault/address.hpp"
#include "vault/connect.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"

namespace cmd {

// The address is set before the client is made. JSON gets trimmed and filtered names, while the
// text form prints the entries as Vault lists them.
int runGitProfileList(const cli::Invocation& inv) {
  // The common rule's address, as every other git command; no token check.
  vault::setAddr(vault::chooseAddr().url);
  auto client = vault::makeClient();
  if (!client) return fail("vault.transport.failed", client.error());
  // Over HTTP the listing travels beside the question of the mount's version.
  if (auto http = vault::httpClient()) http->readAhead("LIST", std::string(vault::kProfileRoot));
  auto entries = git::listProfiles(**client);
  if (!entries) return failWith(entries.error());
  if (inv.boolFlag("json")) {
    // Names as the other commands take them: no folder slash, and the
    // backups' folder is not a profile.
    std::vector<std::string> names;
    for (const auto& entry : *entries) {
      // Compared with the raw entry, not with the trimmed name that goes into the document.
      if (entry == vault::kBackupFolderEntry) continue;
      // "work/" becomes "work". The empty check keeps back() off an empty string when an entry is
      // nothing but slashes.
      std::string name = entry;
      while (!name.empty() && name.back() == '/') name.pop_back();
      names.push_back(std::move(name));
    }
    // With no profiles this still prints an array, "profiles": [], so a script can loop over it
    // without a null check.
    printJson(Json{{"profiles", names}});
    return 0;
  }
  say("git.profile.list.header");
  for (const auto& entry : *entries) platform::printOut(platform::formatf("- %s\n", platform::withoutControls(entry)));
  return 0;
}

namespace {

// Outside text for a terminal: control characters inert, "(none)" when empty.
std::string shown(const std::string& value) {
  return value.empty() ? text("git.profile.show.none") : platform::withoutControls(value);
}

// "ed25519 SHA256:...", with what is missing said; "(none)" without any key.
std::string keyLine(const git::ProviderSummary& p) {
  // Handles the case of no key at all first, so that the two "missing" notes below never appear
  // together.
  if (!p.privateKeySet && !p.publicKeySet) return text("git.profile.show.none");
  std::vector<std::string> parts;
  if (!p.keyType.empty()) parts.push_back(platform::withoutControls(p.keyType));
  if (p.fingerprint) parts.push_back(*p.fingerprint);
  // Kept apart from a missing public key: the field is there but could not be read, so both notes
  // cannot apply to one summary.
  if (p.publicKeySet && !p.publicKeyReadable) parts.push_back(text("change.key.unreadable"));
  if (!p.publicKeySet) parts.push_back(text("git.profile.show.no_public"));
  if (!p.privateKeySet) parts.push_back(text("git.profile.show.no_private"));
  std::string line;
  // The separator goes in only once the line has text, so the parts "ed25519" and "SHA256:abc"
  // give "ed25519 SHA256:abc" with no leading space.
  for (const auto& part : parts) line += (line.empty() ? "" : " ") + part;
  return line;
}

std::string joinedFields(const std::vector<std::string>& names) {
  if (names.empty()) return text("git.profile.show.none");
  std::string line;
  for (const auto& name : names) line += (line.empty() ? "" : ", ") + platform::withoutControls(name);
  return line;
}

// Secrets are reduced to booleans: the document says whether a private key and a PAT are set and
// carries neither value. Empty strings become null, except the login, which is passed on as it is.
Json providerJson(const git::ProviderSummary& p) {
  auto orNull = [](const std::string& v) { return v.empty() ? Json(nullptr) : Json(v); };
  return Json{{"provider", p.provider},
              {"user_name", orNull(p.userName)},
              {"user_email", orNull(p.userEmail)},
              {"ssh_alias", orNull(p.alias)},
              {"ssh_host", orNull(p.host)},
              {"ssh_login", p.login},
              {"ssh_key_type", orNull(p.keyType)},
              {"ssh_key_fingerprint", p.fingerprint ? Json(*p.fingerprint) : Json(nullptr)},
              {"ssh_private_key_set", p.privateKeySet},
              {"ssh_public_key_set", p.publicKeySet},
              {"gh_username", orNull(p.ghUser)},
              {"pat_set", p.patSet},
              {"other_fields", p.otherFields}};
}

}  // namespace

// Only reads, so HOME is not checked (kNotUsed). The first argument must be present, since at(0)
// throws without it.
int runGitProfileShow(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  auto client = profileClient(name, nullptr, HomeUse::kNotUsed, LoginPrompt::kInteractive, profileReads(name));
  // No message here: profileClient has already reported why it returned null.
  if (!client) return 1;
  auto profile = git::loadProfile(*client, name);
  if (!profile) return fail("git.profile.set.load_failed", profile.error());
  std::vector<git::ProviderSummary> providers;
  for (const auto& provider : profile->providers) {
    // Every provider is summarised before anything is printed. If the second of two fails, the
    // command fails without having put half a profile on stdout.
    auto summary = git::summarizeProvider(provider);
    if (!summary) return fail("git.profile.show.failed", summary.error());
    providers.push_back(std::move(*summary));
  }
  const std::string path = vault::profilePath(name);
  if (inv.boolFlag("json")) {
    Json list = Json::array();
    for (const auto& p : providers) list.push_back(providerJson(p));
    printJson(Json{{"profile", name}, {"path", path}, {"providers", std::move(list)}});
    return 0;
  }
  // The report is gathered in one string and printed once. Values from the profile pass through
  // shown, keyLine or joinedFields, which also supply the text for empty ones.
  std::string out = text("git.profile.show.header", name, path) + "\n";
  for (const auto& p : providers) {
    out += text("git.profile.show.provider", platform::withoutControls(p.provider)) + "\n";
    out += text("git.profile.show.name", shown(p.userName)) + "\n";
    out += text("git.profile.show.email", shown(p.userEmail)) + "\n";
    out += text("git.profile.show.alias", shown(p.alias)) + "\n";
    out += text("git.profile.show.host", shown(p.host)) + "\n";
    out += text("git.profile.show.login", shown(p.login)) + "\n";
    out += text("git.profile.show.key", keyLine(p)) + "\n";
    out += text("git.profile.show.gh", shown(p.ghUser)) + "\n";
    out +=
        text("git.profile.show.pat", p.patSet ? text("git.profile.show.set") : text("git.profile.show.unset")) + "\n";
    out += text("git.profile.show.other", joinedFields(p.otherFields)) + "\n";
  }
  platform::printOut(out);
  return 0;
}

int runGitProfileSet(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  auto client = profileClient(name, nullptr, HomeUse::kWrites, LoginPrompt::kInteractive, profileReads(name));
  if (!client) return 1;
  auto profile = git::loadProfile(*client, name);
  if (!profile) return fail("git.profile.set.load_failed", profile.error());
  auto paths = git::defaultPaths();
  if (!paths) return fail("git.paths_failed", paths.error());
  // Leaves before the undo hook is even created, so a dry run saves no set. showPlan makes the
  // same writability check as the hook, so a plan that would be stopped there fails here too.
  if (inv.boolFlag("dry-run")) return showPlan(git::planProfile(*profile, *paths), "git.profile.set.apply_failed");
  // The hook from saveUndoInto holds a reference to this string and a pointer to kept, so both
  // must outlive the apply call. The string stays empty when the plan changes nothing, and
  // sayUndoSaved is then silent.
  std::string saved;
  std::vector<git::Shadowed> shadowed;
  std::vector<git::IdentityShadowed> identity;
  std::vector<change::KeptKey> kept;
  if (auto s = git::applyProfile(*profile, *paths, saveUndoInto(saved, &kept), &shadowed, &identity); !s)
    return fail("git.profile.set.apply_failed", s.error());
  say("git.profile.set.success", name, vault::kProfileRoot, name);
  warnKeptKeys(kept);
  warnShadowed(shadowed);
  warnIdentityShadowed(identity);
  sayUndoSaved(saved);
  return 0;
}

// Checks the name, then asks, then logs in, so a refused name or a cancelled deletion never gets
// as far as Vault.
int runGitProfileDelete(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  if (!namesAccepted(name)) return 1;
  auto confirmed = askYesNo(text("git.profile.delete.confirm", name), answeredYes(inv));
  // An empty result means there is no answer to act on and exits with 1; an answer of no is a
  // normal outcome and exits with 0.
  if (!confirmed) return 1;
  if (!*confirmed) {
    say("git.profile.delete.cancelled");
    return 0;
  }
  // The providers are listed; the profile's own secret is read when none is.
  const std::string path = vault::profilePath(name);
  auto client = loggedInClient(LoginPrompt::kInteractive, {.lists = {path}, .gets = {path}});
  if (!client) return 1;
  auto deleted = git::deleteProfile(*client, name);
  if (!deleted) {
    // A missing profile gets its own message but still exits with 1, so a script can tell it from
    // a deletion that took place.
    if (deleted.error().isNotFound()) {
      platform::printErr(text("git.profile.delete.not_found", name) + "\n");
      return 1;
    }
    return fail("git.profile.delete.failed", deleted.error());
  }
  // A note on stderr, not a failure: the success line and exit code 0 still follow.
  if (deleted->versionsKept) platform::printErr(text("git.profile.delete.versions_kept", name) + "\n");
  say("git.profile.delete.success", name);
  return 0;
}

}  // namespace cmd
