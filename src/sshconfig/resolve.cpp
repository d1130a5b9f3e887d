#include "sshconfig/resolve.hpp"

#include <glob.h>
#include <pwd.h>

#include <algorithm>

#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "sshconfig/tokens.hpp"

namespace sshconfig {

// Matches the whole text, with "*" for any run and "?" for one character. Only the last "*" is
// remembered: on a mismatch it takes in one more character and matching resumes after it. For
// "gh-work" and "gh-*k", the star takes "w", "o" and "r" in turn before "k" fits.
bool wildcardMatch(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The real file system behind the Resolver. A file that does not exist reads as an empty optional,
// so callers can skip it, while other read failures stay errors.
ConfigFiles localFiles() {
  return {
      .read = [](const std::string& path) -> platform::Result<std::optional<std::string>> {
        auto text = platform::fs::readFile(path);
        if (text) return std::optional<std::string>(std::move(*text));
        if (text.error().isNotFound()) return std::optional<std::string>();
        return platform::fail(text.error());
      },
      .match =
          [](const std::string& pattern) {
            std::vector<std::string> paths;
            glob_t found{};
            // A pattern without matches makes glob return nonzero, which gives an empty list here
            // and not an error.
            if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
              for (size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
            }
            ::globfree(&found);
            return paths;
          },
  };
}

// A HostName value with the tokens a host name takes: "%h" the host as
// given, "%%" a "%".
std::string expandHostName(std::string_view value, std::string_view host) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // Both characters are consumed together, so "%%h" gives "%h" and not "%" followed by the host.
    // Other "%" sequences are copied as they stand.
    if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
      out += value[i + 1] == 'h' ? std::string(host) : std::string("%");
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

namespace {

// Whether lines apply to the host; ordered so that the lesser of two is
// what both together give.
enum class Applies { kNo, kMaybe, kYes };

// The order of the enum does the work: kNo with anything stays kNo, and kMaybe with kYes gives
// kMaybe.
Applies both(Applies a, Applies b) { return std::min(a, b); }

Applies fromBool(bool yes) { return yes ? Applies::kYes : Applies::kNo; }

// The opposite of an undecided condition is just as undecided.
Applies negated(Applies a) {
  if (a == Applies::kMaybe) return a;
  return a == Applies::kYes ? Applies::kNo : Applies::kYes;
}

// A Host line: a negated pattern that matches rules the block out, else one
// plain pattern that matches is enough. Compared as given, case included.
bool hostLineMatches(const std::vector<std::string>& patterns, std::string_view host) {
  bool matched = false;
  for (std::string_view pattern : patterns) {
    const bool negate = !pattern.empty() && pattern.front() == '!';
    if (negate) pattern.remove_prefix(1);
    if (!wildcardMatch(host, pattern)) continue;
    if (negate) return false;
    matched = true;
  }
  return matched;
}

// A Match criterion's comma-separated list: a negated entry that matches
// fails the whole list, else one plain entry that matches is enough.
bool listMatches(std::string_view text, std::string_view list, bool ignoreCase) {
  const std::string subject = ignoreCase ? platform::toLower(text) : std::string(text);
  bool matched = false;
  size_t start = 0;
  // Using "<=" lets an empty list, or the part after a trailing comma, count as one empty entry,
  // which matches only an empty text.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view entry =
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const bool negate = !entry.empty() && entry.front() == '!';
    if (negate) entry.remove_prefix(1);
    if (wildcardMatch(subject, ignoreCase ? platform::toLower(entry) : std::string(entry))) {
      if (negate) return false;
      matched = true;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return matched;
}

// An Include argument as the pattern of the files it names; empty for a
// "~user" with no such account.
std::string includePattern(const Resolver& resolver, const std::string& argument) {
  if (argument.starts_with("~/") || argument == "~") return resolver.home + argument.substr(1);
  if (argument.starts_with("~")) {
    const size_t slash = argument.find('/');
    const std::string name = argument.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const passwd* pw = ::getpwnam(name.c_str());
    if (pw == nullptr || pw->pw_dir == nullptr) return {};
    return std::string(pw->pw_dir) + (slash == std::string::npos ? "" : argument.substr(slash));
  }
  if (argument.starts_with("/")) return argument;
  return platform::fs::join(platform::fs::join(resolver.home, ".ssh"), argument);
}

// The top file has depth 0. The limit also ends the recursion when files include each other.
constexpr int kMaxIncludeDepth = 16;

// Calls `each(line, number, tokens, where)` for every line of a file's text,
// numbered from 1, with its tokens and "<path> line <number>" for messages;
// fails at a line with an unclosed quote, and at the first failure `each`
// gives.
template <class Each>
platform::Status eachLine(const std::string& path, std::string_view text, Each&& each) {
  size_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    Tokens tokens = tokenize(line);
    const std::string where = platform::formatf("%s line %d", path, number);
    if (tokens.badQuotes) return platform::fail(where + ": unclosed quote");
    if (auto s = each(line, number, tokens, where); !s) return s;
  }
  return {};
}

// Calls `each(path, text)` for every file an Include line's arguments name,
// in the order the client reads them; a file in `skip` (cleaned paths) is
// not read, and one that is not there is passed over.
template <class Each>
platform::Status eachIncluded(const Resolver& resolver, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& skip, Each&& each) {
  for (const auto& argument : arguments) {
    const std::string pattern = includePattern(resolver, argument);
    if (pattern.empty()) continue;
    for (const auto& included : resolver.files.match(pattern)) {
      if (!skip.empty() && std::find(skip.begin(), skip.end(), platform::fs::clean(included)) != skip.end()) continue;
      auto read = resolver.files.read(included);
      if (!read) return platform::fail(read.error());
      if (!*read) continue;
      if (auto s = each(included, **read); !s) return s;
    }
  }
  return {};
}

struct Walk {
  const Resolver& resolver;
  std::string host;
  const std::vector<std::string>& keywords;
  std::map<std::string, FirstValue> found;
  // The first HostName and User values that apply, for the Match criteria
  // that read them; `*Known` false once a value that only may apply came first.
  std::optional<std::string> hostName, user;
  bool hostNameKnown = true, userKnown = true;

  platform::Result<Applies> judgeMatch(const std::vector<std::string>& arguments, const std::string& where) {
    // Criteria are combined with "and", starting from kYes; one that fails makes the whole line
    // kNo.
    Applies result = Applies::kYes;
    for (size_t i = 0; i < arguments.size(); ++i) {
      std::string criterion = platform::toLower(arguments[i]);
      const bool negate = !criterion.empty() && criterion.front() == '!';
      if (negate) criterion.erase(0, 1);
      Applies one;
      if (criterion == "all") {
        one = Applies::kYes;
      } else if (criterion == "canonical" || criterion == "final") {
        // These depend on the client's later pass over the configuration, which this walk does not
        // make.
        one = Applies::kMaybe;
      } else if (criterion == "host" || criterion == "originalhost" || criterion == "user" ||
                 criterion == "localuser" || criterion == "exec" || criterion == "localnetwork" ||
                 criterion == "tagged" || criterion == "version" || criterion == "sessiontype" ||
                 criterion == "command") {
        if (i + 1 >= arguments.size())
          return platform::fail(platform::formatf("%s: Match %s needs an argument", where, criterion));
        // Advances past the argument, so the loop continues with the next criterion and does not
        // take the list for one.
        const std::string& list = arguments[++i];
        if (criterion == "host") {
          // Compares the HostName found so far, or the given host if there is none yet, so the
          // same criterion can turn out differently further down.
          one = hostNameKnown ? fromBool(listMatches(hostName.value_or(host), list, true)) : Applies::kMaybe;
        } else if (criterion == "originalhost") {
          one = fromBool(listMatches(host, list, true));
        } else if (criterion == "user") {
          one = userKnown ? fromBool(listMatches(user.value_or(resolver.localUser), list, false)) : Applies::kMaybe;
        } else if (criterion == "localuser") {
          one = fromBool(listMatches(resolver.localUser, list, false));
        } else {
          // Criteria such as exec are not evaluated: no command is run, and the block's values
          // become uncertain.
          one = Applies::kMaybe;
        }
      } else {
        return platform::fail(platform::formatf("%s: unsupported Match criterion \"%s\"", where, criterion));
      }
      result = both(result, negate ? negated(one) : one);
    }
    return result;
  }

  void note(const std::string& keyword, const std::string& value, const std::string& file, size_t number,
            std::string_view text, Applies applies) {
    if (applies == Applies::kNo) return;
    const bool certain = applies == Applies::kYes;
    // Later values never replace an earlier one, even if the earlier one is uncertain and the
    // later one certain.
    if (std::find(keywords.begin(), keywords.end(), keyword) != keywords.end() && !found.contains(keyword))
      found[keyword] =
          FirstValue{.value = value, .file = file, .line = number, .text = std::string(text), .certain = certain};
    // Tracked even when hostname was not asked for, as Match host needs it. Once an uncertain
    // value comes first, hostNameKnown stays false and later values are ignored, because either
    // could be the one in force.
    if (keyword == "hostname" && hostNameKnown && !hostName) {
      if (certain)
        hostName = expandHostName(value, host);
      else
        hostNameKnown = false;
    }
    if (keyword == "user" && userKnown && !user) {
      if (certain)
        user = value;
      else
        userKnown = false;
    }
  }

  // Reads one file whose lines can apply at most as far as `ceiling` (the
  // block its Include line stands in).
  platform::Status file(const std::string& path, std::string_view text, Applies ceiling, int depth) {
    Applies applies = ceiling;
    return eachLine(
        path, text,
        [&](std::string_view line, size_t number, const Tokens& tokens, const std::string& where) -> platform::Status {
          if (tokens.keyword.empty()) return {};
          if (tokens.keyword == "host") {
            applies = both(ceiling, fromBool(hostLineMatches(tokens.arguments, host)));
          } else if (tokens.keyword == "match") {
            auto judged = judgeMatch(tokens.arguments, where);
            if (!judged) return platform::fail(judged.error());
            applies = both(ceiling, *judged);
          } else if (tokens.keyword == "include") {
            if (applies == Applies::kNo) return {};
            if (depth >= kMaxIncludeDepth) return platform::fail(where + ": includes nested too deep");
            return eachIncluded(resolver, tokens.arguments, {},
                                [&](const std::string& included, std::string_view content) {
                                  return file(included, content, applies, depth + 1);
                                });
          } else if (!tokens.arguments.empty()) {
            note(tokens.keyword, tokens.arguments.front(), path, number, line, applies);
          }
          return {};
        });
  }
};

// Whether a host pattern names one host in full: not negated, no wildcard.
bool namesOneHost(const std::string& pattern) {
  return !pattern.empty() && pattern.front() != '!' && pattern.find_first_of("*?") == std::string::npos;
}

// Collects the names of Host lines: every file is read, whichever block its
// Include stands in, since the client reads it for some host.
struct NameWalk {
  const Resolver& resolver;
  const std::vector<std::string>& skip;
  std::vector<NamedHost> found;

  // The names in full of a Match line's "host" and "originalhost" lists
  // ("host a,b" or "host=a,b"); negated and wildcard ones name no one host,
  // and neither does a negated criterion ("!host a").
  void matchNames(const std::vector<std::string>& arguments, const std::string& path, size_t number) {
    for (size_t i = 0; i < arguments.size(); ++i) {
      std::string criterion = platform::toLower(arguments[i]);
      std::string list;
      const auto eq = criterion.find('=');
      if (eq != std::string::npos) {
        list = arguments[i].substr(eq + 1);
        criterion.resize(eq);
      }
      const bool negated = criterion.starts_with('!');
      if (negated) criterion.erase(0, 1);
      if (criterion == "all" || criterion == "canonical" || criterion == "final") continue;
      if (eq == std::string::npos && i + 1 < arguments.size()) list = arguments[++i];
      if (negated || (criterion != "host" && criterion != "originalhost")) continue;
      for (const auto& pattern : platform::split(list, ',')) {
        if (namesOneHost(pattern)) found.push_back({.name = pattern, .file = path, .line = number, .match = true});
      }
    }
  }

  platform::Status file(const std::string& path, std::string_view text, int depth) {
    return eachLine(
        path, text,
        [&](std::string_view, size_t number, const Tokens& tokens, const std::string& where) -> platform::Status {
          if (tokens.keyword == "host") {
            for (const auto& pattern : tokens.arguments) {
              if (namesOneHost(pattern)) found.push_back({.name = pattern, .file = path, .line = number});
            }
          } else if (tokens.keyword == "match") {
            matchNames(tokens.arguments, path, number);
          } else if (tokens.keyword == "include") {
            if (depth >= kMaxIncludeDepth) return platform::fail(where + ": includes nested too deep");
            return eachIncluded(resolver, tokens.arguments, skip,
                                [&](const std::string& included, std::string_view content) {
                                  return file(included, content, depth + 1);
                                });
          }
          return {};
        });
  }
};

}  // namespace

platform::Result<std::map<std::string, FirstValue>> firstValues(const Resolver& resolver, const std::string& configPath,
                                                                std::string_view host,
                                                                const std::vector<std::string>& keywords) {
  auto text = resolver.files.read(configPath);
  if (!text) return platform::fail(text.error());
  Walk walk{.resolver = resolver, .host = std::string(host), .keywords = keywords};
  // A configuration that does not exist gives an empty map, not an error.
  if (*text) {
    if (auto s = walk.file(configPath, **text, Applies::kYes, 0); !s) return platform::fail(s.error());
  }
  return std::move(walk.found);
}

}  // namespace sshconfig

namespace sshconfig {

platform::Result<std::vector<NamedHost>> namedHosts(const Resolver& resolver, const std::string& configPath,
                                                    const std::vector<std::string>& skip) {
  std::vector<std::string> cleaned;
  for (const auto& path : skip) cleaned.push_back(platform::fs::clean(path));
  auto text = resolver.files.read(configPath);
  if (!text) return platform::fail(text.error());
  NameWalk walk{.resolver = resolver, .skip = cleaned};
  if (*text) {
    if (auto s = walk.file(configPath, **text, 0); !s) return platform::fail(s.error());
  }
  return std::move(walk.found);
}

}  // namespace sshconfig
