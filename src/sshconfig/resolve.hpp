// Which line of a user's client configuration gives a host its value of a
// keyword, found the way the OpenSSH client reads the file: lines in order,
// each included file read where its Include line stands, Host and Match lines
// deciding which lines apply, and the first value met winning.
//
// Host patterns are matched against the host as given ('*', '?', '!'); Match
// criteria "all", "host", "originalhost", "user" and "localuser" are judged
// here. The others ("exec", "canonical", "final", "localnetwork", "tagged",
// ...) cannot be judged without connecting: lines under them may apply, and a
// value found there is marked as not certain.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace sshconfig {

// One winning line.
struct FirstValue {
  std::string value;    // its first argument, as the client reads it
  std::string file;     // the file holding it, absolute
  size_t line = 0;      // 1-based
  std::string text;     // the line as written
  bool certain = true;  // false: it stands under a Match the client judges only when connecting
};

// Where the files come from.
struct ConfigFiles {
  // The text of an absolute path; nullopt when there is no such file.
  std::function<platform::Result<std::optional<std::string>>(const std::string&)> read;
  // The paths matching an absolute glob(7) pattern, in lexical order.
  std::function<std::vector<std::string>(const std::string&)> match;
};

// The machine's own files.
ConfigFiles localFiles();

struct Resolver {
  std::string home;       // "~" and the directory of relative Include names (home/.ssh)
  std::string localUser;  // "localuser", and "user" while no User is set
  ConfigFiles files;
};

// For each keyword of `keywords` (lower-case) that some line sets for `host`,
// the first such line of `configPath` and the files it includes. A missing
// `configPath` sets nothing. Fails on what makes the client refuse the file:
// an unclosed quote, an unknown Match criterion or one without its argument,
// includes nested more than 16 deep; and on a file that cannot be read.
platform::Result<std::map<std::string, FirstValue>> firstValues(const Resolver& resolver, const std::string& configPath,
                                                                std::string_view host,
                                                                const std::vector<std::string>& keywords);

// A host a Host line names in full: a pattern with no wildcard, not negated.
struct NamedHost {
  std::string name;    // as written
  std::string file;    // the file holding the line, absolute
  size_t line = 0;     // 1-based
  bool match = false;  // named by a Match line's host or originalhost list, not a Host line
};

// Every host the Host lines of `configPath` and the files it includes name,
// and every host a Match line's host or originalhost criterion names in full,
// in the order the client reads them. Each Include is followed, whichever
// block it stands in; a file of `skip` (absolute paths) is not read. Fails on
// an unclosed quote, includes nested more than 16 deep, and a file that cannot
// be read.
platform::Result<std::vector<NamedHost>> namedHosts(const Resolver& resolver, const std::string& configPath,
                                                    const std::vector<std::string>& skip);

// A HostName value as the client expands it: "%h" is the host as given
// (the alias), "%%" a "%"; any other '%' is kept as it is.
std::string expandHostName(std::string_view value, std::string_view host);

// The client's '*' and '?' wildcards, matched against the whole of `text`.
bool wildcardMatch(std::string_view text, std::string_view pattern);

}  // namespace sshconfig
