// The backup's reader of ~/.ssh/config: every Host block with its options, as
// the OpenSSH client reads them (sshconfig::Document), in the per-field form
// of HostBlock.

#include "backup/backup.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "sshconfig/document.hpp"
#include "sshconfig/value.hpp"

namespace backup {
namespace {

// Longest line accepted, not counting its line feed.
constexpr size_t kMaxLineBytes = 65535;

// The arguments as one text that reads back as the same arguments on a line
// of its own: each one quoted where it needs it, joined with single spaces.
std::string joinArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    if (!text.empty()) text += ' ';
    if (argument.empty()) {
      text += "\"\"";
      continue;
    }
    auto rendered = sshconfig::renderArgument("value", argument);
    text += rendered ? *rendered : argument;
  }
  return text;
}

HostBlock hostBlockOf(const sshconfig::Block& block) {
  HostBlock host;
  host.host = joinArguments(block.patterns);
  for (const auto& option : block.options) {
    if (option.arguments.empty()) continue;
    // The first value of a keyword is the one the client uses.
    const std::string& k = option.keyword;
    if (k == "hostname" || k == "user" || k == "port") {
      std::string& slot = k == "hostname" ? host.hostName : k == "user" ? host.user : host.port;
      if (slot.empty()) slot = joinArguments(option.arguments);
    } else if (k == "identityfile") {
      // Kept as the path itself: it is also the name of the key pair.
      if (host.identityFile.empty()) host.identityFile = option.arguments.front();
    } else if (k != "host") {
      host.otherOptions.try_emplace(k, joinArguments(option.arguments));
    }
  }
  return host;
}

}  // namespace

std::vector<HostBlock> hostBlocksOf(std::string_view text) {
  std::vector<HostBlock> hosts;
  for (const auto& block : sshconfig::Document::parse(text).blocks())
    if (block.kind == sshconfig::BlockKind::kHost && !block.patterns.empty()) hosts.push_back(hostBlockOf(block));
  return hosts;
}

platform::Result<std::optional<std::string>> readSSHConfigText(const std::string& path) {
  auto content = platform::fs::readFileIfExists(path);
  if (!content || !*content) return content;
  std::string_view text = **content;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    size_t end = text.find('\n');
    if ((end == std::string_view::npos ? text.size() : end) > kMaxLineBytes)
      return platform::fail(platform::formatf("read %s: line %d is longer than %d bytes", path, lineNumber,
                                              static_cast<long>(kMaxLineBytes)));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return content;
}

platform::Result<std::vector<HostBlock>> parseAllSSHHosts(const std::string& path) {
  auto text = readSSHConfigText(path);
  if (!text) return platform::fail(text.error());
  if (!*text) return std::vector<HostBlock>{};
  return hostBlocksOf(**text);
}

}  // namespace backup
