#include "backup/config_walk.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "backup/check.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"
#include "sshconfig/document.hpp"

namespace backup {
namespace {

// How deep the client lets Include lines nest.
constexpr int kMaxIncludeDepth = 16;

// Tokens the client fills in from the host being connected to, or from the
// connection; a name holding one is a different file for every host.
constexpr std::string_view kHostTokens = "CfhHIijKkLlnpr";

}  // namespace

std::string localUserName() { return platform::fs::userName(); }

KeyName expandKeyName(std::string_view value, const std::string& home, const std::string& user) {
  KeyName name;
  if (platform::toLower(value) == "none") {
    name.kind = KeyName::Kind::kNone;
    return name;
  }
  std::string out;
  if (!value.empty() && value.front() == '~') {
    if (value.size() > 1 && value[1] != '/') return KeyName{KeyName::Kind::kUnexpandable, {}};
    out = home;
    value.remove_prefix(1);
  }
  bool hostDependent = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '%') {
      if (i + 1 >= value.size()) return KeyName{KeyName::Kind::kUnexpandable, {}};
      char t = value[++i];
      if (t == '%')
        out += '%';
      else if (t == 'd')
        out += home;
      else if (t == 'u')
        out += user;
      else if (kHostTokens.find(t) != std::string_view::npos)
        hostDependent = true;
      else
        return KeyName{KeyName::Kind::kUnexpandable, {}};
    } else if (c == '$' && i + 1 < value.size() && value[i + 1] == '{') {
      size_t end = value.find('}', i + 2);
      if (end == std::string_view::npos) return KeyName{KeyName::Kind::kUnexpandable, {}};
      std::string var(value.substr(i + 2, end - i - 2));
      const char* set = var.empty() ? nullptr : std::getenv(var.c_str());
      if (set == nullptr) return KeyName{KeyName::Kind::kUnexpandable, {}};
      out += set;
      i = end;
    } else {
      out += c;
    }
  }
  if (hostDependent) return KeyName{KeyName::Kind::kHostDependent, {}};
  if (out.empty() || out.front() != '/') return KeyName{KeyName::Kind::kUnexpandable, {}};
  name.path = platform::fs::clean(out);
  return name;
}

std::string includePattern(std::string_view argument, const std::string& home) {
  std::string path(argument);
  if (path == "~")
    path = home;
  else if (platform::startsWith(path, "~/"))
    path = home + path.substr(1);
  else if (path.empty() || path.front() != '/')
    path = platform::fs::join(platform::local::sshDir(home), path);
  return platform::fs::clean(path);
}

bool isWithin(std::string_view path, std::string_view dir) {
  if (path == dir) return true;
  if (dir == "/") return platform::startsWith(path, "/");
  return path.size() > dir.size() && platform::startsWith(path, dir) && path[dir.size()] == '/';
}

std::string homeForm(const std::string& absolutePath, const std::string& home) {
  std::string cleanHome = platform::fs::clean(home);
  if (cleanHome != "/" && absolutePath.size() > cleanHome.size() && isWithin(absolutePath, cleanHome))
    return "~/" + absolutePath.substr(cleanHome.size() + 1);
  return absolutePath;
}

std::optional<std::string> absoluteForm(std::string_view stored, const std::string& home) {
  if (platform::startsWith(stored, "~/")) return platform::fs::clean(home + std::string(stored.substr(1)));
  if (platform::startsWith(stored, "/")) return platform::fs::clean(stored);
  return std::nullopt;
}

bool runsProgram(std::string_view keyword, const std::vector<std::string>& arguments) {
  static constexpr std::string_view kRunners[] = {"proxycommand", "localcommand", "knownhostscommand", "pkcs11provider",
                                                  "securitykeyprovider"};
  for (auto runner : kRunners)
    if (keyword == runner) return true;
  if (keyword != "match") return false;
  // The client takes the criterion in any case, negated or not, with its
  // command as the next word or after "=" in the same word (exec="cmd").
  for (const auto& argument : arguments) {
    std::string word = platform::toLower(argument);
    std::string_view criterion = word;
    if (platform::startsWith(criterion, "!")) criterion.remove_prefix(1);
    if (criterion == "exec" || platform::startsWith(criterion, "exec=")) return true;
  }
  return false;
}

platform::Result<Walk> walkConfig(const std::string& mainPath, const std::string& home, const FileSource& source) {
  Walk walk;
  std::set<std::string> seen;
  const std::string sshDir = platform::local::sshDir(home);

  std::function<platform::Status(const std::string&, int)> visit = [&](const std::string& path,
                                                                       int depth) -> platform::Status {
    if (depth > kMaxIncludeDepth)
      return platform::fail(platform::formatf("%s: includes nest more than %d deep", path, kMaxIncludeDepth));
    if (!seen.insert(path).second) return {};
    auto text = source.read(path);
    if (!text) return platform::fail(text.error());
    if (!*text) return {};  // the client skips a file that is not there
    if (auto s = checkSSHConfigText(**text); !s) return platform::fail(s.error().wrap(path));
    walk.files.push_back({path, **text});
    const auto doc = sshconfig::Document::parse(**text);
    const auto& lines = doc.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& line = lines[i];
      if (line.kind != sshconfig::LineKind::kKeyword) continue;
      WalkedLine walked{path, i + 1, line.keyword, line.arguments, line.text};
      if (line.keyword == "include") {
        for (const auto& argument : line.arguments) {
          std::string pattern = includePattern(argument, home);
          if (!isWithin(pattern, sshDir) || pattern == sshDir) {
            walk.includesOutside.push_back(argument);
            continue;
          }
          for (const auto& match : source.match(pattern))
            if (auto s = visit(match, depth + 1); !s) return s;
        }
      } else if ((line.keyword == "identityfile" || line.keyword == "certificatefile") && !line.arguments.empty()) {
        walk.keyLines.push_back(std::move(walked));
      } else if (runsProgram(line.keyword, line.arguments)) {
        walk.commandLines.push_back(std::move(walked));
      }
    }
    return {};
  };
  if (auto s = visit(platform::fs::clean(mainPath), 0); !s) return platform::fail(s.error());
  return walk;
}

}  // namespace backup
