/*
 * Checks that the `gh` accounts tied to profiles are logged in. The work stops at the first
 * answer: gh is looked up on PATH, then the profiles are listed from Vault, then `gh auth status`
 * runs once and its text is parsed and compared with the tied accounts. Trouble in the first two
 * steps is only a warning; a timeout or a missing login is a failure.
 */
#include "gh/health.hpp"

#include <algorithm>

#include "gh/gh.hpp"
#include "platform/process.hpp"

namespace gh {

using health::text;

namespace {
constexpr const char* kId = "gh_accounts";
}  // namespace

std::vector<std::string> loggedInAccounts(std::string_view output) {
  std::vector<std::string> names;
  size_t pos = 0;
  // After the last line pos becomes size() + 1, which ends the loop; pos == size() is still a
  // valid start for substr. For "a\n" the passes start at 0 and 2, the second on an empty line.
  while (pos <= output.size()) {
    size_t end = output.find('\n', pos);
    std::string_view line = output.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? output.size() + 1 : end + 1;
    size_t at = line.find("Logged in to ");
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at);
    for (std::string_view marker : {std::string_view(" account "), std::string_view(" as ")}) {
      size_t m = rest.find(marker);
      if (m == std::string_view::npos) continue;
      std::string_view name = rest.substr(m + marker.size());
      name = name.substr(0, name.find_first_of(" \t\r("));
      if (!name.empty()) names.emplace_back(name);
      break;
    }
  }
  return names;
}

health::Finding checkAccounts(vault::VaultClient& client) {
  if (!platform::lookPath("gh")) return health::warn(kId, text("doctor.gh.missing"), text("doctor.gh.fix.install"));
  auto rows = listUsernames(client);
  if (!rows) {
    // The token is known good here: a refusal is its policy, anything else
    // the server or the way to it.
    if (rows.error().kind == platform::ErrorKind::kDenied)
      return health::warn(kId, text("doctor.gh.profiles_denied", rows.error()), text("doctor.gh.fix.access"));
    return health::warn(kId, text("doctor.gh.no_profiles", rows.error()), text("doctor.vault.fix.network"));
  }
  std::vector<std::pair<std::string, std::string>> tied;
  for (const auto& row : *rows)
    if (!row.ghUsername.empty()) tied.emplace_back(row.profile, row.ghUsername);
  if (tied.empty()) return health::ok(kId, text("doctor.gh.none_tied"));
  // The exit status is not consulted: after a failed run the text is still parsed, and tied
  // accounts it does not name are reported as missing. Merging stderr matters because the report
  // may come on either stream.
  auto r = platform::run(platform::RunSpec{.program = "gh",
                                           .args = {"auth", "status"},
                                           .in = platform::StreamMode::kNull,
                                           .out = platform::StreamMode::kCollect,
                                           .mergeErrIntoOut = true,
                                           .timeout = health::kProgramTimeout});
  // Handled before parsing, since output cut short could lack accounts that are logged in.
  if (r.timedOut)
    return health::failed(kId,
                          text("doctor.program.timed_out", "gh auth status", health::kProgramTimeout.count() / 1000),
                          text("doctor.gh.fix.login", tied.front().second));
  const auto accounts = loggedInAccounts(r.out);
  std::string missing, fixes;
  for (const auto& [profile, account] : tied) {
    if (std::find(accounts.begin(), accounts.end(), account) != accounts.end()) continue;
    missing += (missing.empty() ? "" : "; ") + text("doctor.gh.not_logged_in", profile, account);
    fixes += (fixes.empty() ? "" : "; ") + text("doctor.gh.fix.login", account);
  }
  if (!missing.empty()) return health::failed(kId, missing, fixes);
  return health::ok(kId, tied.size() == 1 ? text("doctor.gh.ok.one", tied.size()) : text("doctor.gh.ok", tied.size()));
}

}  // namespace gh
