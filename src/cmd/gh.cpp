/*
 * Carries out the `tarn gh` subcommands and declares their table. The handlers that work on Vault
 * first obtain a client, naming the paths they are about to read, and return 1 when they get none;
 * then they call one gh:: operation, pass its error to failWith, and print their message only
 * after success. The status handler skips the client and relays what gh prints. Handlers index
 * inv.args without testing its size, so they depend on the argument counts set in kGhCommands.
 */
#include <string>

#include "cmd/cmd.hpp"
#include "cmd/git_change.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "gh/gh.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"
#include "vault/kv_client.hpp"
#include "vault/paths.hpp"

namespace cmd {

namespace {

// Handlers taking a profile refuse a bad name before the login gate: it would
// be refused after it anyway, and the user need not log in to learn that.
int runGhSwitch(const cli::Invocation& inv) {
  const std::string& profile = inv.args[0];
  auto client = profileClient(profile, nullptr, HomeUse::kNotUsed, LoginPrompt::kInteractive, profileReads(profile));
  if (!client) return 1;
  std::vector<git::Shadowed> shadowed;
  std::string saved;
  std::vector<change::KeptKey> kept;
  // shadowed, saved and kept are locals handed over by pointer or reference, so they must outlive
  // this call. They are reported after the success line; a failed switch returns before any of
  // them is shown.
  if (auto switched = gh::switchAccount(*client, profile, &shadowed, saveUndoInto(saved, &kept)); !switched)
    return failWith(switched.error());
  say("gh.switch.success", profile);
  warnKeptKeys(kept);
  warnShadowed(shadowed);
  sayUndoSaved(saved);
  return 0;
}

int runGhList(const cli::Invocation& inv) {
  const bool json = inv.boolFlag("json");
  // With --json no login is offered: a script gets exit code 1 and not a question it cannot
  // answer.
  auto client = loggedInClient(json ? LoginPrompt::kNever : LoginPrompt::kInteractive,
                               {.lists = {std::string(vault::kProfileRoot)}});
  if (!client) return 1;
  auto rows = gh::listUsernames(*client);
  if (!rows) return failWith(rows.error());
  if (json) {
    Json list = Json::array();
    for (const auto& row : *rows)
      list.push_back(Json{{"profile", row.profile},
                          {"gh_username", row.ghUsername.empty() ? Json(nullptr) : Json(row.ghUsername)}});
    printJson(Json{{"profiles", std::move(list)}});
    return 0;
  }
  std::string out = text("gh.list.header") + "\n";
  for (const auto& row : *rows) {
    std::string account = row.ghUsername.empty() ? text("gh.list.not_set") : row.ghUsername;
    // Names shorter than 20 characters are padded so that the arrows line up; a longer one is not
    // cut and pushes its arrow to the right.
    out += platform::formatf("  %-20s -> %s\n", platform::withoutControls(row.profile),
                             platform::withoutControls(account));
  }
  platform::printOut(out);
  return 0;
}

int runGhSet(const cli::Invocation& inv) {
  const std::string& profile = inv.args[0];
  const std::string& account = inv.args[1];
  // The provider is fixed to "github", whatever account name is given.
  auto client =
      profileClient(profile, nullptr, HomeUse::kNotUsed, LoginPrompt::kInteractive, providerReads(profile, "github"));
  if (!client) return 1;
  if (auto set = gh::setGHUsername(*client, profile, account); !set) return failWith(set.error());
  say("gh.set.success", profile, account);
  return 0;
}

int runGhRemove(const cli::Invocation& inv) {
  const std::string& profile = inv.args[0];
  auto client = profileClient(profile, nullptr, HomeUse::kNotUsed, LoginPrompt::kInteractive,
                              {.lists = {}, .gets = {vault::ghMappingPath(profile)}});
  if (!client) return 1;
  if (auto removed = gh::removeGHUsername(*client, profile); !removed) return failWith(removed.error());
  say("gh.remove.success", profile);
  return 0;
}

// No login gate: this only asks gh about its own accounts.
int runGhStatus(const cli::Invocation&) {
  auto status = gh::status();
  if (status.error) {
    failWith(*status.error);
    // gh's own words follow the failure line on stderr, so stdout stays empty when the status
    // fails.
    if (!status.output.empty()) platform::printErr(platform::caretNotation(status.output));
    return 1;
  }
  // This local hides the text() lookup function for the rest of the body. Trailing line ends are
  // dropped and one is put back: "a\n\n" prints as "a\n", and empty output as one blank line.
  std::string text = std::move(status.output);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  platform::printOut(platform::caretNotation(text) + "\n");  // gh's words, names from the account
  return 0;
}

// rule and count must cover the highest index a handler reads: runGhSet uses args[1], so its count
// is 2. Its second argument, the account, has no completion.
constexpr cli::CommandEntry kGhCommands[] = {
    {.use = "switch <profile>",
     .shortKey = "gh.switch.short",
     .longKey = "gh.switch.long",
     .rule = cli::ArgRule::kExactly,
     .count = 1,
     .handler = runGhSwitch,
     .args = kProfileArg},
    {.use = "list", .shortKey = "gh.list.short", .handler = runGhList, .flags = kJsonFlags},
    {.use = "set <profile> <gh_username>",
     .shortKey = "gh.set.short",
     .longKey = "gh.set.long",
     .rule = cli::ArgRule::kExactly,
     .count = 2,
     .handler = runGhSet,
     .args = kProfileArg},
    {.use = "remove <profile>",
     .shortKey = "gh.remove.short",
     .rule = cli::ArgRule::kExactly,
     .count = 1,
     .handler = runGhRemove,
     .args = kProfileArg},
    {.use = "status", .shortKey = "gh.status.short", .handler = runGhStatus},
};

}  // namespace

constinit const cli::CommandEntry kGhCommand{
    .use = "gh", .shortKey = "gh.short", .longKey = "gh.long", .children = kGhCommands};

}  // namespace cmd
