/*
 * Checks values and turns them into text for a client configuration line; hostNameFromArgument
 * goes the other way, from the text to the host. The render functions and checkAlias first test
 * for empty values and control characters, then apply the rule of their own field, and the first
 * rule broken gives the message. User and IdentityFile end in renderArgument for their quotes,
 * while aliases and host names admit no character that would need them. Nothing is kept between
 * calls.
 */
#include "sshconfig/value.hpp"

#include "platform/format.hpp"
#include "platform/text.hpp"

namespace sshconfig {
namespace {

platform::Error refused(std::string_view field, std::string_view why) {
  return platform::Error(platform::formatf("%s %s", std::string(field), std::string(why)));
}

// The first reason the value cannot be written at all, empty if none.
std::string_view unwritable(std::string_view value) {
  if (value.empty()) return "must not be empty";
  auto c = platform::firstControl(value);
  if (!c) return {};
  return *c == '\t' ? "must not contain a tab" : platform::controlRefusal(*c);
}

// Only "${" counts as a variable, so "$HOME" passes and "${HOME}" does not.
std::string_view expandable(std::string_view value) {
  if (value.find('%') != std::string_view::npos) return "must not contain '%' (read as a token)";
  if (value.find("${") != std::string_view::npos) return "must not contain \"${\" (read as a variable)";
  return {};
}

// The ranges are plain ASCII and do not depend on the locale, so the bytes of a UTF-8 letter are
// refused.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

}  // namespace

std::string trimBlanks(std::string_view value) {
  size_t begin = value.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  // Some other character exists once the test above has passed, so this cannot be npos. For " gh "
  // begin is 1 and end is 2, which keeps two characters.
  size_t end = value.find_last_not_of(" \t");
  return std::string(value.substr(begin, end - begin + 1));
}

platform::Result<std::string> renderArgument(std::string_view field, std::string_view value) {
  if (auto why = unwritable(value); !why.empty()) return platform::fail(refused(field, why));
  // front() needs the check above, which refused an empty value. A leading "=" would be read as
  // part of the separator after the keyword; the one in "a=b" is not.
  if (value.find_first_of(" \"'\\#") == std::string_view::npos && value.front() != '=') return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    // A single quote is plain text inside double quotes and needs no escape. The three characters
    // a\b become six, "a\\b" with its quotes.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

platform::Status checkAlias(std::string_view alias) {
  if (auto why = unwritable(alias); !why.empty()) return platform::fail(refused("alias", why));
  for (char c : alias)
    if (!isNameChar(c)) return platform::fail(refused("alias", "may contain only letters, digits, '.', '-' and '_'"));
  // '-' is a name character, so the loop lets "-v" through and the first position needs this test
  // of its own.
  if (alias.front() == '-') return platform::fail(refused("alias", "must not begin with '-'"));
  return {};
}

platform::Result<std::string> renderHostName(std::string_view hostName) {
  if (auto why = unwritable(hostName); !why.empty()) return platform::fail(refused("HostName", why));
  std::string out;
  for (char c : hostName) {
    if (!isNameChar(c) && c != ':' && c != '%')
      return platform::fail(refused("HostName", "may contain only letters, digits, '.', '-', '_', ':' and '%'"));
    // Doubled whatever follows: "a%h" becomes "a%%h", which the client reads as a literal "%h" and
    // not as the alias.
    if (c == '%') out += '%';
    out += c;
  }
  if (hostName.front() == '-') return platform::fail(refused("HostName", "must not begin with '-'"));
  return out;
}

platform::Result<std::string> hostNameFromArgument(std::string_view argument, std::string_view alias) {
  std::string out;
  for (size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] != '%') {
      out += argument[i];
      continue;
    }
    // NUL stands for "nothing follows", so a '%' at the very end is refused as an unknown token.
    const char token = i + 1 < argument.size() ? argument[i + 1] : '\0';
    if (token == '%')
      out += '%';
    else if (token == 'h')
      out += alias;
    else
      return platform::fail(refused("HostName", "has an unknown %-token"));
    // Steps over the token's second character. Otherwise the second '%' of "%%" would start a
    // token of its own, and "a%%h" would not give "a%h".
    ++i;
  }
  return out;
}

platform::Result<std::string> renderUser(std::string_view user) {
  // renderArgument makes this test again; made here first, it decides the message for a value that
  // has both a control character and a '%'.
  if (auto why = unwritable(user); !why.empty()) return platform::fail(refused("User", why));
  if (auto why = expandable(user); !why.empty()) return platform::fail(refused("User", why));
  return renderArgument("User", user);
}

platform::Result<std::string> renderIdentityFile(std::string_view path) {
  if (auto why = unwritable(path); !why.empty()) return platform::fail(refused("IdentityFile", why));
  if (auto why = expandable(path); !why.empty()) return platform::fail(refused("IdentityFile", why));
  return renderArgument("IdentityFile", path);
}

}  // namespace sshconfig
