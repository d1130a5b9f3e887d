#include "backup/check.hpp"

#include <cstdint>

#include "platform/format.hpp"
#include "platform/text.hpp"
#include "sshconfig/document.hpp"
#include "sshconfig/tokens.hpp"

namespace backup {
namespace {

std::string controlName(uint8_t c) {
  switch (c) {
    case '\n':
      return "a line feed";
    case '\r':
      return "a carriage return";
    case '\0':
      return "a NUL byte";
    case '\t':
      return "a tab";
    default:
      return platform::formatf("the control character 0x%x", static_cast<long>(c));
  }
}

platform::Status checkPrintable(std::string_view name, std::string_view value) {
  if (auto c = platform::firstControl(value))
    return platform::fail(platform::formatf("field %q holds %s", std::string(name), controlName(*c)));
  return {};
}

// `keyword value` as one line must read back as that keyword with arguments.
platform::Status checkLine(std::string_view name, std::string_view keyword, std::string_view value) {
  auto tokens = sshconfig::tokenize(std::string(keyword) + " " + std::string(value));
  if (tokens.badQuotes) return platform::fail(platform::formatf("field %q has an unclosed quote", std::string(name)));
  if (tokens.keyword != platform::toLower(keyword) || tokens.arguments.empty())
    return platform::fail(platform::formatf("field %q gives the client no value", std::string(name)));
  return {};
}

bool isKeyword(std::string_view keyword) {
  if (keyword.empty()) return false;
  for (char c : keyword)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

platform::Status checkHostBlock(const HostBlock& host) {
  if (auto s = checkPrintable("host", host.host); !s) return s;
  if (host.host.empty()) return platform::fail(std::string("field \"host\" is empty"));
  if (auto s = checkLine("host", "Host", host.host); !s) return s;
  const std::pair<const char*, const std::string*> named[] = {
      {"hostname", &host.hostName}, {"user", &host.user}, {"port", &host.port}, {"identityfile", &host.identityFile}};
  for (const auto& [name, value] : named) {
    if (auto s = checkPrintable(name, *value); !s) return s;
    if (value->empty()) continue;  // not written
    if (auto s = checkLine(name, name, *value); !s) return s;
  }
  for (const auto& [keyword, value] : host.otherOptions) {
    if (auto s = checkPrintable(keyword, keyword); !s) return s;
    if (!isKeyword(keyword))
      return platform::fail(platform::formatf("field %q is not a configuration keyword", keyword));
    if (auto s = checkPrintable(keyword, value); !s) return s;
    if (auto s = checkLine(keyword, keyword, value); !s) return s;
  }
  return {};
}

platform::Status checkSSHConfigText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return platform::fail(std::string("the text holds a NUL byte"));
  const auto doc = sshconfig::Document::parse(text);
  const auto& lines = doc.lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].badQuotes)
      return platform::fail(platform::formatf("line %d has an unclosed quote", static_cast<long>(i + 1)));
  return {};
}

}  // namespace backup
