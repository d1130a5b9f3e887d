/*
 * Reads git configuration by running git config and parsing its NUL-separated list, and changes
 * includes with further runs of the same command. The options that name the file go before the
 * other arguments, so the same code serves the global file and a scratch copy. Nothing is cached:
 * removeInclude lists the file again after its change to learn whether the section still holds
 * anything.
 */
#include "gitconfig/entries.hpp"

#include <algorithm>

#include "gitconfig/run.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace gitconfig {

// Only for a run that failed: when stderr is blank, run.error is dereferenced.
platform::Error gitError(std::string_view step, const platform::RunResult& run) {
  std::string_view said = platform::trimSpace(run.err);
  if (!said.empty()) return platform::Error(platform::formatf("%s: %s", std::string(step), std::string(said)));
  return run.error->wrap(step);
}

Entries parseList(std::string_view out) {
  Entries entries;
  while (!out.empty()) {
    size_t end = out.find('\0');
    std::string_view item = out.substr(0, end);
    // Only the first newline separates key from value; later ones belong to the value, so
    // "x.y\none\ntwo" gives "x.y" and "one\ntwo". A key without a newline gets an empty value, the
    // same as a key set to nothing.
    size_t nl = item.find('\n');
    if (nl == std::string_view::npos) {
      entries.emplace_back(std::string(item), std::string());
    } else {
      entries.emplace_back(std::string(item.substr(0, nl)), std::string(item.substr(nl + 1)));
    }
    // Without this exit an item lacking its final NUL would loop forever, as npos + 1 wraps to 0
    // and nothing would be removed.
    if (end == std::string_view::npos) break;
    out.remove_prefix(end + 1);
  }
  return entries;
}

platform::Result<Entries> listConfig(std::vector<std::string> source, std::string_view what) {
  source.push_back("-z");
  source.push_back("--list");
  auto run = gitConfigRun(source);
  if (!run.ok()) return platform::fail(gitError(platform::formatf("failed to read %s", std::string(what)), run));
  return parseList(run.out);
}

Where globalFile() { return {"--global"}; }

std::vector<std::string> at(const Where& where, std::initializer_list<std::string> args) {
  std::vector<std::string> all = where;
  all.insert(all.end(), args);
  return all;
}

platform::Result<Entries> fileEntries(const Where& where) {
  // Any source other than --global must end with the file's path. The path serves only the
  // existence test, needed because git fails when asked to list a file that is not there.
  const std::string path = where == globalFile() ? globalConfigPath() : where.back();
  if (!platform::fs::exists(path)) return Entries{};
  return listConfig(where, "the global git configuration");
}

platform::Result<Entries> globalEntries() { return fileEntries(globalFile()); }

platform::Status addInclude(const std::string& condition, const std::string& file, const Where& where) {
  // The file is given twice, as the new value and as the value to match. --fixed-value compares it
  // literally, so dots in a path are not a pattern, and other includes under the same condition
  // stay.
  auto added =
      gitConfigRun(at(where, {"--fixed-value", "--replace-all", "includeIf." + condition + ".path", file, file}));
  if (!added.ok()) return platform::fail(gitError("failed to add the include to the global git configuration", added));
  return {};
}

platform::Result<bool> removeInclude(const std::string& condition, const std::string& file, const Where& where) {
  const std::string section = "includeIf." + condition;
  auto removed = gitConfigRun(at(where, {"--fixed-value", "--unset-all", section + ".path", file}));
  if (!removed.ok()) {
    if (removed.exitCode == kGitNothingToUnset) return false;
    return platform::fail(gitError("failed to remove the include from the global git configuration", removed));
  }
  auto entries = fileEntries(where);
  if (!entries) return platform::fail(entries.error());
  const std::string prefix = "includeif." + condition + ".";
  // Another include under this condition keeps the section alive; removing the section would take
  // that one too.
  if (std::any_of(entries->begin(), entries->end(), [&](const auto& e) { return e.first.starts_with(prefix); }))
    return true;
  auto dropped = gitConfigRun(at(where, {"--remove-section", section}));
  // git may have dropped the emptied section during the unset, so its absence here is success.
  if (!dropped.ok() && dropped.err.find("no such section") == std::string::npos)
    return platform::fail(gitError("failed to remove the include from the global git configuration", dropped));
  return true;
}

}  // namespace gitconfig
