/*
 * Runs git's configuration listing once and turns its text into items; the other functions then
 * answer from that list without asking git again. The list keeps git's order, where a later value
 * wins, so winners are sought from the back, and a binding is rebuilt from the items whose origin
 * is its file. Comparing a host with a binding may also read the user's SSH configuration, when
 * the recorded host names alone do not settle it.
 */
#include "git/here.hpp"

#include <algorithm>

#include "git/apply_internal.hpp"
#include "gitconfig/entries.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "sshconfig/resolve.hpp"

namespace git {

namespace {

// What follows this prefix in a key is the record's field name: "tarn.binding.host" gives "host".
constexpr std::string_view kRecordPrefix = "tarn.binding.";

bool sameHost(std::string_view a, std::string_view b) { return platform::toLower(a) == platform::toLower(b); }

// The four words count in any case and with blanks around them; anything else, the empty value
// included, is false.
bool isTrue(std::string_view value) {
  const std::string v = platform::toLower(platform::trimSpace(value));
  return v == "true" || v == "yes" || v == "on" || v == "1";
}

// The words of a command line as a POSIX shell splits them (quotes and
// backslashes; no expansions).
std::vector<std::string> shellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that '' still yields an empty word.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      // The move leaves word unspecified, so it must be cleared before the next one is built.
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      // An unclosed quote takes the rest of the line.
      if (end == std::string_view::npos) end = line.size();
      word += line.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Between double quotes a backslash escapes just these four characters; before another one
        // it stays in the word.
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos)
          ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to push it.
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::vector<ConfigItem> parseConfigItems(std::string_view out) {
  std::vector<ConfigItem> items;
  // Cuts the part up to the next zero byte off the front of out. Without one it takes all that is
  // left, and on empty text it gives an empty part, so a listing cut short ends in empty fields.
  // Each call moves on, so scope, origin and entry must be read in this order.
  auto next = [&]() {
    size_t end = out.find('\0');
    std::string_view part = out.substr(0, end);
    out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
    return part;
  };
  while (!out.empty()) {
    ConfigItem item;
    item.scope = next();
    item.origin = next();
    std::string_view entry = next();
    // The first newline ends the key; later ones belong to the value. A key listed without a
    // newline gets an empty value.
    size_t nl = entry.find('\n');
    item.key = entry.substr(0, nl);
    if (nl != std::string_view::npos) item.value = entry.substr(nl + 1);
    items.push_back(std::move(item));
  }
  return items;
}

platform::Result<std::vector<ConfigItem>> configHere() {
  // The flags fix the layout parseConfigItems expects, scope, origin and entry each ended by a
  // zero byte, so the two must change together.
  auto run = platform::run({.program = "git",
                            .args = {"config", "-z", "--show-origin", "--show-scope", "--list"},
                            .in = platform::StreamMode::kNull,
                            .out = platform::StreamMode::kCollect,
                            .err = platform::StreamMode::kCollect});
  if (!run.ok()) return platform::fail(gitconfig::gitError("failed to read the git configuration here", run));
  return parseConfigItems(run.out);
}

// The pointer refers into items and lasts while that vector is unchanged. The match is exact, so
// key must be spelled as git lists it: "core.sshcommand", not "core.sshCommand".
const ConfigItem* lastItem(const std::vector<ConfigItem>& items, std::string_view key) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

std::string originFile(const ConfigItem& item) {
  constexpr std::string_view kFile = "file:";
  return item.origin.starts_with(kFile) ? item.origin.substr(kFile.size()) : std::string();
}

std::optional<BindingHere> bindingIn(const std::vector<ConfigItem>& items, const std::string& file,
                                     const gitconfig::BindPaths& bp) {
  const std::string ours = bp.dir + "/" + std::string(gitconfig::kBindingFilePrefix);
  if (!file.starts_with(ours) || !file.ends_with(gitconfig::kBindingFileSuffix)) return std::nullopt;
  BindingHere b{.file = file};
  // A file included through several conditions lists its values once for each.
  bool seen = false;
  for (const auto& item : items) {
    if (originFile(item) != file) continue;
    const std::string& k = item.key;
    if (k == "user.name") b.name = item.value;
    if (k == "user.email") b.email = item.value;
    if (k == "core.sshcommand") b.sshCommand = item.value;
    if (k == "user.signingkey") b.signingKey = item.value;
    if (!k.starts_with(kRecordPrefix)) continue;
    const std::string_view field = std::string_view(k).substr(kRecordPrefix.size());
    if (field == "profile") {
      // Relies on the profile line coming before the host lines in the file. With two hosts and
      // two inclusions, the second profile line empties the list and the hosts are added again,
      // leaving two, not four. Single values are simply overwritten.
      if (seen) b.hosts.clear();  // the file again
      seen = true;
      b.profile = item.value;
    }
    if (field == "dir") b.dir = item.value;
    if (field == "remote") b.remote = item.value;
    if (field == "provider") b.provider = item.value;
    if (field == "host") b.hosts.push_back(item.value);
    if (field == "sign") b.sign = isTrue(item.value);
    if (field == "guard") b.guard = isTrue(item.value);
  }
  if (b.profile.empty() || b.provider.empty()) return std::nullopt;
  return b;
}

// A profile record whose origin is not one of tarn's binding files, or whose record is incomplete,
// is passed over and the search goes on to earlier ones.
std::optional<BindingHere> lastBinding(const std::vector<ConfigItem>& items, const gitconfig::BindPaths& bp) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->key != "tarn.binding.profile") continue;
    if (auto b = bindingIn(items, originFile(*it), bp)) return b;
  }
  return std::nullopt;
}

// Searches from the back because a name may itself hold brackets: "A <b> <c@d> 1 +0000" gives the
// name "A <b>" and the email "c@d".
std::optional<Ident> parseIdent(std::string_view text) {
  text = platform::trimSpace(text);
  size_t open = text.rfind(" <");
  size_t close = text.rfind('>');
  if (text.starts_with('<')) open = 0;
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  // With an empty name, open is at the bracket itself; otherwise it is at the blank before it, one
  // further from the email.
  const size_t emailStart = text[open] == '<' ? open + 1 : open + 2;
  return Ident{.name = std::string(text.substr(0, open)),
               .email = std::string(text.substr(emailStart, close - emailStart))};
}

// The first -i wins, its file either the next word or joined to it. The path comes back as
// written, with "~" not expanded.
std::optional<std::string> sshCommandKey(std::string_view command) {
  const auto words = shellWords(command);
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-i" && i + 1 < words.size()) return words[i + 1];
    if (words[i].starts_with("-i") && words[i].size() > 2) return words[i].substr(2);
  }
  return std::nullopt;
}

std::vector<std::string> pushUrls(const std::vector<ConfigItem>& items, const std::string& name) {
  std::vector<std::string> push, fetch;
  for (const auto& item : items) {
    if (item.key == "remote." + name + ".pushurl") push.push_back(item.value);
    if (item.key == "remote." + name + ".url") fetch.push_back(item.value);
  }
  return push.empty() ? fetch : push;
}

std::optional<RemoteHere> defaultRemote(const std::vector<ConfigItem>& items) {
  std::string name;
  for (const auto& item : items) {
    if (!item.key.starts_with("remote.") || !item.key.ends_with(".url")) continue;
    // Drops the 7 characters of "remote." and the 4 of ".url": "remote.origin.url" has 17, which
    // leaves the 6 of "origin".
    std::string n = item.key.substr(7, item.key.size() - 7 - 4);
    // The first remote is held until "origin" turns up and replaces it.
    if (n == "origin" || name.empty()) name = n;
    if (name == "origin") break;
  }
  if (name.empty()) return std::nullopt;
  auto urls = pushUrls(items, name);
  if (urls.empty()) return std::nullopt;
  return RemoteHere{.name = name, .url = urls.front()};
}

std::string bindingKeyPath(const BindingHere& binding, const std::string& home) {
  return platform::fs::join(platform::local::sshDir(home), keyFileName(binding.profile, binding.provider));
}

// The recorded names are compared first, so a plain match needs no SSH configuration. After that,
// a configuration that cannot be read or gives no host name means no agreement.
bool hostAgrees(const std::string& host, const BindingHere& binding, const std::string& home) {
  if (binding.hosts.empty()) return true;
  for (const auto& h : binding.hosts) {
    if (sameHost(h, host)) return true;
  }
  const sshconfig::Resolver resolver{
      .home = home, .localUser = platform::fs::userName(), .files = sshconfig::localFiles()};
  auto found =
      sshconfig::firstValues(resolver, platform::local::sshConfigPath(home), host, {"hostname", "identityfile"});
  if (!found) return false;
  auto name = found->find("hostname");
  if (name == found->end()) return false;
  const std::string real = sshconfig::expandHostName(name->second.value, host);
  if (std::none_of(binding.hosts.begin(), binding.hosts.end(), [&](const auto& h) { return sameHost(h, real); }))
    return false;
  // An alias whose key is another profile's pushes as that profile.
  if (auto key = found->find("identityfile"); key != found->end()) {
    const std::string path = expandKeyPath(key->second.value, home);
    const std::string base = path.substr(path.find_last_of('/') + 1);
    // A key file not named "tarn_" does not count against the host. For a binding of work and
    // github, an alias using ~/.ssh/tarn_personal_github is refused even though its host name
    // matches.
    if (base.starts_with("tarn_") && path != bindingKeyPath(binding, home)) return false;
  }
  return true;
}

}  // namespace git
