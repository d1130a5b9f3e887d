// The provider host blocks in ~/.ssh/config.
#include <cerrno>

#include "git/apply_internal.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace git {

// OpenSSH splits an option's value into words and refuses the whole file when
// "User" gets more than one, so a commit name with blanks ("Ann Lee") is
// written in double quotes, the one form OpenSSH reads back as a single word.
std::string sshConfigValue(const std::string& value) {
  if (value.find_first_of(" \t\"'\\#") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string buildHostBlock(const std::string& profile, const ProviderConfig& provider) {
  const std::string& hostName = provider.sshHostname.empty() ? provider.sshHost : provider.sshHostname;
  const std::string& user = provider.userName.empty() ? std::string("git") : provider.userName;
  std::string block;
  block += platform::formatf("Host %s\n", provider.sshHost);
  block += platform::formatf("  HostName %s\n", hostName);
  block += platform::formatf("  User %s\n", sshConfigValue(user));
  block += platform::formatf("  IdentityFile ~/.ssh/%s\n", keyFileName(profile, provider.provider));
  block += "  IdentitiesOnly yes\n";
  block += "  ServerAliveInterval 60\n";
  block += "  ServerAliveCountMax 30\n";
  return block;
}

std::string removeHostBlock(const std::string& content, const std::string& alias) {
  std::string out;
  bool first = true;
  bool skipping = false;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view t = platform::trimSpace(line);
    bool keep;
    if (platform::startsWith(t, "Host ")) {
      std::string_view name = platform::trimSpace(t.substr(5));
      skipping = name == alias;
      keep = !skipping;
    } else {
      keep = !skipping;
    }
    if (!keep) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

platform::Status upsertSSHConfig(const std::string& configPath, const std::string& profile,
                                 const ProviderConfig& provider) {
  std::string content;
  if (auto read = platform::fs::readFile(configPath); read) {
    content = std::move(*read);
  } else if (read.error().sysErrno != ENOENT) {
    // Rewriting a file we could not read would throw its content away.
    return platform::fail(read.error().wrap("failed to read SSH config"));
  }
  std::string rest = removeHostBlock(content, provider.sshHost);
  if (!rest.empty() && rest.back() != '\n') rest += '\n';
  rest += buildHostBlock(profile, provider);
  return platform::fs::replaceFile(configPath, rest, 0600);
}

}  // namespace git
