// Which settings of the applied host blocks the client takes from elsewhere.
#include <optional>

#include "git/apply_internal.hpp"
#include "platform/fs.hpp"
#include "sshconfig/resolve.hpp"

namespace git {

// An IdentityFile value as a path: "~" and "%d" are the home directory, "%%"
// a "%". Other tokens stay as written, so such a value differs from the
// block's unless it is the same text.
std::string expandKeyPath(std::string_view value, const std::string& home) {
  std::string out;
  if (value == "~" || value.starts_with("~/")) {
    out = home;
    value.remove_prefix(1);
  }
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'd' || value[i + 1] == '%')) {
      out += value[i + 1] == 'd' ? home : std::string("%");
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::vector<Shadowed> shadowedSettings(const Profile& profile, const Paths& paths) {
  auto blocks = checkedBlocks(profile);
  if (!blocks) return {};
  return shadowedIn(*blocks, paths);
}

std::vector<Shadowed> shadowedIn(const std::vector<HostBlock>& blocks, const Paths& paths) {
  const std::string home = platform::fs::dirName(paths.sshDir);
  const sshconfig::Resolver resolver{
      .home = home, .localUser = platform::fs::userName(), .files = sshconfig::localFiles()};
  std::vector<Shadowed> found;
  for (const auto& block : blocks) {
    auto first = sshconfig::firstValues(resolver, paths.sshConfig, block.alias, {"hostname", "user", "identityfile"});
    if (!first) return {};
    struct Expected {
      const char* keyword;
      const char* setting;
      std::string value;
    };
    for (const Expected& want : {Expected{"hostname", "HostName", block.hostName}, Expected{"user", "User", block.user},
                                 Expected{"identityfile", "IdentityFile", block.identityFile}}) {
      auto it = first->find(want.keyword);
      if (it == first->end()) continue;  // the block is not read at all: nothing to name
      const sshconfig::FirstValue& v = it->second;
      const bool same = want.keyword == std::string_view("identityfile")
                            ? expandKeyPath(v.value, home) == expandKeyPath(want.value, home)
                            : v.value == want.value || (want.keyword == std::string_view("hostname") &&
                                                        v.value == "%h" && block.hostName == block.alias);
      if (same) continue;
      std::string text = v.text;
      while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
      size_t lead = text.find_first_not_of(" \t");
      found.push_back(Shadowed{.alias = block.alias,
                               .setting = want.setting,
                               .file = v.file,
                               .line = v.line,
                               .text = lead == std::string::npos ? text : text.substr(lead),
                               .certain = v.certain});
    }
  }
  return found;
}

}  // namespace git
