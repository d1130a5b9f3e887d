/*
 * Finds the identity settings of a plan that git would answer with another value. The plan's
 * user.name and user.email are read back through git and compared, either against the
 * configuration as it stands or against a scratch copy holding the planned edits. Each difference
 * carries the winning value and its file; a failed step yields no entry.
 */
#include "git/identity_check.hpp"

#include <optional>

#include "gitconfig/global_write.hpp"
#include "gitconfig/run.hpp"
#include "platform/fs.hpp"

namespace git {

namespace {

struct Wanted {
  const char* key;
  // Points into the plan, which must outlive the list.
  const change::Setting* setting;
};

std::vector<Wanted> setByPlan(const change::Plan& plan) {
  std::vector<Wanted> wanted;
  for (Wanted w : {Wanted{"user.name", &plan.userName}, Wanted{"user.email", &plan.userEmail}}) {
    if (w.setting->action == change::Setting::Action::kSet) wanted.push_back(w);
  }
  return wanted;
}

// git config --includes --show-origin -z --get <key>, from "/" outside any
// repository; `global` (when not empty) read as the global file. Nothing
// when git gives nothing.
std::optional<IdentityShadowed> readBack(const std::string& key, const std::string& global) {
  auto run = gitconfig::lookup({.key = key, .options = {"--show-origin", "-z"}, .globalFile = global});
  if (!run.ok()) return std::nullopt;
  // "file:<path>\0<value>\0"
  size_t end = run.out.find('\0');
  // The NUL after the origin splits the two parts even when the path or value holds a newline:
  // "file:/home/me/.gitconfig\0Ann\0" gives that path and "Ann".
  if (end == std::string::npos) return std::nullopt;
  std::string origin = run.out.substr(0, end);
  std::string value = run.out.substr(end + 1);
  if (!value.empty() && value.back() == '\0') value.pop_back();
  constexpr std::string_view kFile = "file:";
  // Other origins, such as the command line, have no file to name and are dropped.
  if (!origin.starts_with(kFile)) return std::nullopt;
  return IdentityShadowed{.key = key, .value = std::move(value), .file = origin.substr(kFile.size())};
}

std::vector<IdentityShadowed> compare(const change::Plan& plan, const std::string& scratch,
                                      const std::string& standsFor) {
  std::vector<IdentityShadowed> found;
  for (const Wanted& w : setByPlan(plan)) {
    auto read = readBack(w.key, scratch);
    if (!read || read->value == w.setting->value) continue;
    // The scratch path means nothing to the user, so the real file is named instead.
    if (!scratch.empty() && read->file == scratch) read->file = standsFor;
    found.push_back(std::move(*read));
  }
  return found;
}

}  // namespace

std::vector<IdentityShadowed> identityShadowed(const change::Plan& plan) { return compare(plan, {}, {}); }

std::vector<IdentityShadowed> identityShadowedAfter(const change::Plan& plan) {
  const auto wanted = setByPlan(plan);
  // With nothing to set, no scratch file is made.
  if (wanted.empty()) return {};
  std::vector<gitconfig::ConfigEdit> edits;
  for (const Wanted& w : wanted) edits.push_back({.key = w.key, .value = w.setting->value, .failure = {}});
  auto composed = gitconfig::composeGlobal(edits);
  if (!composed) return {};
  // Beside the file, so that its relative includes read as the file's.
  auto scratch = platform::fs::createTemp(platform::fs::dirName(composed->path), ".gitconfig-tarn-");
  // The scratch handle must live until compare returns, since git reads the file by its path.
  if (!scratch || !platform::fs::writeAll(scratch->get(), composed->after)) return {};
  return compare(plan, scratch->path(), composed->path);
}

}  // namespace git
