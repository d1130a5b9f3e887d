#include "servers/taken.hpp"

#include "change/show.hpp"
#include "constants/constants.hpp"
#include "i18n/text.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "sshconfig/resolve.hpp"

namespace servers {

namespace {

// "mine." is the host "mine" written as an absolute domain name.
std::string withoutTrailingDots(std::string name) {
  while (name.size() > 1 && name.back() == '.') name.pop_back();
  return name;
}

}  // namespace

platform::Result<std::map<std::string, std::string>> takenNames(const Paths& paths) {
  std::map<std::string, std::string> taken;
  const sshconfig::Resolver resolver{
      .home = paths.home, .localUser = platform::fs::userName(), .files = sshconfig::localFiles()};
  auto named = sshconfig::namedHosts(resolver, paths.sshConfig, {paths.serverFile});
  if (!named)
    return platform::fail(named.error().wrap("ssh refuses " + change::displayPath(paths.sshConfig, paths.home)));
  // The first line that names a host is the one ssh meets first.
  for (const auto& host : *named) {
    const std::string file = change::displayPath(host.file, paths.home);
    const auto line = static_cast<long long>(host.line);
    taken.emplace(withoutTrailingDots(platform::toLower(host.name)),
                  host.match ? i18n::text("servers.taken.match_line", file, line)
                             : i18n::text("servers.taken.host_line", file, line));
  }
  struct GitHost {
    std::string_view host;
    i18n::Key why;
  };
  const GitHost gitHosts[] = {
      {constants::kGitHubHost, "servers.taken.github"},
      {constants::kGitLabHost, "servers.taken.gitlab"},
  };
  for (const auto& [host, key] : gitHosts)
    if (!host.empty()) taken.insert_or_assign(platform::toLower(host), i18n::text(key));
  return taken;
}

}  // namespace servers
