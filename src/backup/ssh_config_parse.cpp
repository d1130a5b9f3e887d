// The backup's own reader of ~/.ssh/config: every host block with all of its
// options. It understands only "Host" lines; everything else is a keyword and
// a value.
#include <cerrno>

#include "backup/backup.hpp"
#include "backup/text.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace backup {
namespace {

// Longest line accepted, not counting its line feed.
constexpr size_t kMaxLineBytes = 65535;

void applyOption(HostBlock& block, const std::string& keyword, std::string value) {
  if (keyword == "hostname") block.hostName = std::move(value);
  else if (keyword == "user") block.user = std::move(value);
  else if (keyword == "port") block.port = std::move(value);
  else if (keyword == "identityfile") block.identityFile = std::move(value);
  else block.otherOptions[keyword] = std::move(value);
}

}  // namespace

platform::Result<std::vector<HostBlock>> parseAllSSHHosts(const std::string& path) {
  auto content = platform::fs::readFile(path);
  if (!content) {
    if (content.error().sysErrno == ENOENT) return std::vector<HostBlock>{};
    return platform::fail(content.error());
  }
  std::string_view text = *content;

  std::vector<HostBlock> hosts;
  HostBlock block;
  bool open = false;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() > kMaxLineBytes)
      return platform::fail(platform::formatf("read %s: line %d is longer than %d bytes", path, lineNumber,
                                              static_cast<long>(kMaxLineBytes)));

    // A trailing carriage return is white space, so it goes with the trim.
    std::vector<std::string> words = splitWords(line);
    if (words.empty() || words[0][0] == '#' || words.size() < 2) continue;

    std::string keyword = platform::toLower(words[0]);
    std::string value = words[1];
    for (size_t i = 2; i < words.size(); ++i) value += ' ' + words[i];

    if (keyword == "host") {
      if (open) hosts.push_back(std::move(block));
      block = HostBlock{.host = std::move(value)};
      open = true;
    } else if (open) {
      applyOption(block, keyword, std::move(value));
    }
  }
  if (open) hosts.push_back(std::move(block));
  return hosts;
}

}  // namespace backup
