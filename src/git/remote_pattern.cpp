#include "git/remote_pattern.hpp"

#include <algorithm>
#include <cctype>

#include "platform/format.hpp"
#include "platform/text.hpp"

namespace git {

namespace {

// "<scheme>" when text starts with "<scheme>://", else empty.
std::string_view schemeOf(std::string_view text) {
  size_t end = text.find("://");
  if (end == std::string_view::npos || end == 0) return {};
  std::string_view scheme = text.substr(0, end);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return scheme;
}

struct Authority {
  std::string user, host, port;
};

// "[user@]host[:port]", the host possibly in brackets.
Authority splitAuthority(std::string_view text, bool withPort) {
  Authority out;
  if (size_t at = text.rfind('@'); at != std::string_view::npos) {
    out.user = text.substr(0, at);
    text.remove_prefix(at + 1);
  }
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close != std::string_view::npos) {
      out.host = text.substr(1, close - 1);
      std::string_view rest = text.substr(close + 1);
      if (withPort && rest.starts_with(':')) out.port = rest.substr(1);
      return out;
    }
  }
  if (size_t colon = text.rfind(':'); withPort && colon != std::string_view::npos) {
    out.port = text.substr(colon + 1);
    text = text.substr(0, colon);
  }
  out.host = text;
  return out;
}

// The scp-like form: a ':' before any '/'.
bool isScpLike(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  size_t slash = text.find('/');
  return slash == std::string_view::npos || colon < slash;
}

bool sshScheme(std::string_view scheme) {
  return scheme == "scp" || scheme == "ssh" || scheme == "git+ssh" || scheme == "ssh+git";
}

}  // namespace

platform::Result<RemotePattern> parseRemotePattern(std::string_view text) {
  auto refuse = [&](std::string_view why) {
    return platform::fail(platform::formatf("invalid remote pattern %q: %s", std::string(text), std::string(why)));
  };
  if (auto c = platform::firstControl(text)) return refuse(platform::controlRefusal(*c));
  RemotePattern out{.given = std::string(text)};
  std::string_view scheme = schemeOf(text);
  if (!scheme.empty()) {
    out.scheme = platform::toLower(scheme);
    if (!sshScheme(out.scheme) && out.scheme != "https" && out.scheme != "http" && out.scheme != "git")
      return refuse("the scheme must be ssh, https, http or git");
    std::string_view rest = text.substr(scheme.size() + 3);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return refuse("names no path after the host");
    Authority a = splitAuthority(rest.substr(0, slash), true);
    out.user = a.user;
    out.host = a.host;
    out.port = a.port;
    out.path = rest.substr(slash + 1);
  } else if (isScpLike(text)) {
    out.scheme = "scp";
    size_t colon = text.find(':');
    Authority a = splitAuthority(text.substr(0, colon), false);
    out.user = a.user;
    out.host = a.host;
    out.path = text.substr(colon + 1);
  } else {
    return refuse("expected git@host:owner/**, ssh://git@host/owner/** or https://host/owner/**");
  }
  while (out.path.starts_with('/')) out.path.erase(0, 1);
  if (out.host.empty()) return refuse("names no host");
  if (out.path.empty()) return refuse("names no path after the host");
  if (std::any_of(out.host.begin(), out.host.end(),
                  [](char c) { return c == ' ' || c == '\t' || c == '/' || c == '@'; }))
    return refuse("the host must not contain a blank, '/' or '@'");
  if (!out.port.empty() && !platform::parseDecimal(out.port, 65535)) return refuse("the port must be a number");
  return out;
}

std::string remoteKey(const RemotePattern& p) {
  std::string key = platform::toLower(p.host);
  if (!p.port.empty()) key += ":" + p.port;
  return key + "/" + p.path;
}

std::vector<std::string> remoteUrlPatterns(const RemotePattern& p, const std::vector<std::string>& sameHosts) {
  std::vector<std::string> out;
  auto add = [&](std::string form) {
    if (std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
  };
  if (!p.port.empty()) {
    std::string authority = (p.user.empty() ? "" : p.user + "@") + p.host + ":" + p.port;
    add(p.scheme + "://" + authority + "/" + p.path);
    return out;
  }
  const std::string login = sshScheme(p.scheme) && !p.user.empty() ? p.user : "git";
  auto addSsh = [&](const std::string& host) {
    add(login + "@" + host + ":" + p.path);
    add("ssh://" + login + "@" + host + "/" + p.path);
  };
  addSsh(p.host);
  add("https://" + p.host + "/" + p.path);
  add("https://*@" + p.host + "/" + p.path);
  if (p.scheme == "http") add("http://" + p.host + "/" + p.path);
  for (const auto& host : sameHosts) {
    if (platform::toLower(host) != platform::toLower(p.host)) addSsh(host);
  }
  return out;
}

std::optional<std::string> remoteHost(std::string_view url) {
  std::string_view scheme = schemeOf(url);
  if (!scheme.empty()) {
    if (platform::toLower(scheme) == "file") return std::nullopt;
    std::string_view rest = url.substr(scheme.size() + 3);
    Authority a = splitAuthority(rest.substr(0, rest.find('/')), true);
    if (a.host.empty()) return std::nullopt;
    return a.host;
  }
  if (!isScpLike(url)) return std::nullopt;
  Authority a = splitAuthority(url.substr(0, url.find(':')), false);
  if (a.host.empty()) return std::nullopt;
  return a.host;
}

}  // namespace git
