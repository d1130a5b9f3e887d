// Remote URLs and the patterns that bind repositories by them. A pattern is
// written in one of the forms git users clone with (scp-like
// "git@github.com:acme/**", "ssh://git@github.com/acme/**",
// "https://github.com/acme/**"); a repository cloned in any of these forms
// from the same host and path is bound by it. The patterns are git's
// wildcards (git's includeIf "hasconfig:remote.*.url:"), copied as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace git {

struct RemotePattern {
  std::string given;  // as the user wrote it
  std::string user;   // the SSH login named in it; empty for an https pattern
  std::string host;
  std::string port;    // empty unless named
  std::string path;    // without its leading '/'
  std::string scheme;  // "ssh", "https", "http", ... or "scp" for the scp-like form
};

// The pattern parsed; "invalid remote pattern %q: <why>" for text that is
// none of the forms, an empty host or path, a blank in the host, or a
// control character anywhere.
platform::Result<RemotePattern> parseRemotePattern(std::string_view text);

// The identity of a pattern: host (lower-cased), port and path, so that the
// forms of one host and path name one binding.
std::string remoteKey(const RemotePattern& pattern);

// The URL patterns the binding matches, in this order: the scp-like form
// (with the pattern's login, else "git"), ssh://, https:// and
// https://<anyone>@; a pattern naming a port keeps its own form only.
// `sameHosts` are other names of the pattern's host (an SSH alias of it, or
// the host an alias stands for): each gets the SSH forms too.
std::vector<std::string> remoteUrlPatterns(const RemotePattern& pattern, const std::vector<std::string>& sameHosts);

// The host a remote URL reaches, as git reads the URL: the authority of
// "<scheme>://[user@]host[:port]/...", or the part before ':' of the
// scp-like "[user@]host:path" (a ':' before any '/'); nothing for a local
// path or a file:// URL.
std::optional<std::string> remoteHost(std::string_view url);

}  // namespace git
