#include "git/bind.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "change/plan.hpp"
#include "constants/constants.hpp"
#include "git/allowed_signers.hpp"
#include "git/apply_internal.hpp"
#include "git/guard_hooks.hpp"
#include "git/locks.hpp"
#include "gitconfig/entries.hpp"
#include "gitconfig/global_write.hpp"
#include "gitconfig/run.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "vault/paths.hpp"

namespace git {

namespace {

constexpr std::string_view kRecordPrefix = "tarn.binding.";
// Left by a bind that created the global configuration file; holds its path,
// so the unbind that empties the file again can take it away.
constexpr std::string_view kCreatedMarker = "global-gitconfig-created";

bool hasControl(std::string_view text) { return platform::firstControl(text).has_value(); }

// The directory with its symbolic links resolved, when it exists and that
// differs from it; else empty. git matches a repository's location both as
// resolved and as the working directory names it, so a binding holds a
// condition for each.
std::string resolvedDirectory(const std::string& dir) {
  auto real = platform::fs::realPath(dir);
  if (!real || *real == dir || hasControl(*real)) return {};
  return *real;
}

std::string condition(const std::string& dir) { return "gitdir:" + gitdirPattern(dir); }

struct Record {
  std::string dir;
  std::string resolved;           // the directory with its links resolved, when that differs
  std::string remote;             // the remote pattern as given, for a binding by remote
  std::vector<std::string> urls;  // the URL patterns a binding by remote matches
  std::string profile;
  std::string provider;
  std::vector<std::string> hosts;
  bool sign = false;
  bool guard = false;
};

// What a binding's file is named after: its directory, or for a binding by
// remote the host and path its pattern names.
std::string remoteBindingKey(const RemotePattern& pattern) { return "remote " + remoteKey(pattern); }

std::string recordKey(const Record& r) {
  if (!r.dir.empty()) return r.dir;
  auto pattern = parseRemotePattern(r.remote);
  return pattern ? remoteBindingKey(*pattern) : "remote " + r.remote;
}

std::string remoteCondition(const std::string& url) { return "hasconfig:remote.*.url:" + url; }

// The conditions of the includes a binding's file is included by.
std::vector<std::string> recordConditions(const Record& r) {
  std::vector<std::string> out;
  if (!r.dir.empty()) {
    out.push_back(condition(r.dir));
    if (!r.resolved.empty()) out.push_back(condition(r.resolved));
  }
  for (const auto& url : r.urls) out.push_back(remoteCondition(url));
  return out;
}

// The record of a binding file; none when the file does not exist.
platform::Result<std::optional<Record>> readRecord(const std::string& file) {
  if (!platform::fs::exists(file)) return std::optional<Record>();
  auto entries = gitconfig::listConfig({"--file", file}, file);
  if (!entries) return platform::fail(entries.error());
  Record record;
  for (const auto& [key, value] : *entries) {
    if (!key.starts_with(kRecordPrefix)) continue;
    std::string_view field = std::string_view(key).substr(kRecordPrefix.size());
    if (field == "dir") record.dir = value;
    if (field == "resolved") record.resolved = value;
    if (field == "profile") record.profile = value;
    if (field == "provider") record.provider = value;
    if (field == "sign") record.sign = value == "true";
    if (field == "remote") record.remote = value;
    if (field == "url") record.urls.push_back(value);
    if (field == "host") record.hosts.push_back(value);
    if (field == "guard") record.guard = value == "true";
  }
  if ((record.dir.empty() && record.remote.empty()) || record.profile.empty() || record.provider.empty())
    return platform::fail(platform::formatf("binding file %s holds no binding record", file));
  return std::optional<Record>(std::move(record));
}

bool writesProviderFiles(const Profile& single, const std::vector<HostBlock>& blocks) {
  const ProviderConfig& provider = single.providers.front();
  return !blocks.empty() || !provider.sshPrivateKey.empty() || !provider.sshPublicKey.empty();
}

// The provider's key files and host block, as applying the profile writes
// them. The caller holds the SSH configuration's lock.
platform::Status writeProviderFiles(const Profile& single, const std::vector<HostBlock>& blocks, const Paths& paths) {
  if (!writesProviderFiles(single, blocks)) return {};
  if (auto s = writeKeys(paths, single.name, single.providers.front()); !s) return s;
  if (!blocks.empty()) return upsertSSHConfig(paths.sshConfig, blocks.front());
  return {};
}

// The binding file's content, written by git into a scratch file beside it.
platform::Result<std::string> composeBindingFile(const gitconfig::BindPaths& bp, const gitconfig::Entries& settings) {
  auto scratch = platform::fs::createTemp(bp.dir, ".binding-");
  if (!scratch) return platform::fail(scratch.error().wrap("failed to create binding file"));
  for (const auto& [key, value] : settings) {
    auto run = gitconfig::gitConfigRun({"--file", scratch->path(), "--add", key, value});
    if (!run.ok())
      return platform::fail(gitconfig::gitError(platform::formatf("failed to set %s in the binding file", key), run));
  }
  auto content = platform::fs::readFile(scratch->path());
  if (!content) return platform::fail(content.error().wrap("failed to read binding file"));
  return content;
}

std::string markerPath(const gitconfig::BindPaths& bp) { return platform::fs::join(bp.dir, kCreatedMarker); }

// After an unbind: the global configuration file that a bind created goes
// again once it is empty. A file with anything in it, or one tarn did not
// create, stays.
void dropCreatedGlobal(const gitconfig::BindPaths& bp) {
  const std::string marker = markerPath(bp);
  auto created = platform::fs::readFile(marker);
  if (!created) return;
  const std::string global = gitconfig::globalConfigPath();
  if (platform::trimSpace(*created) != global) return;
  struct stat st {};
  if (::lstat(global.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
  if (platform::fs::removeFile(global)) (void)platform::fs::removeFile(marker);
}

}  // namespace

platform::Result<std::string> bindingDirectory(std::string_view arg, std::string_view cwd, std::string_view home) {
  auto refuse = [&](std::string_view why) {
    return platform::fail(platform::formatf("invalid directory %q: %s", std::string(arg), std::string(why)));
  };
  if (arg.empty()) return refuse("must not be empty");
  std::string path;
  if (arg == "~" || arg.starts_with("~/")) {
    if (home.empty()) return platform::fail("$HOME is not defined");
    path = std::string(home) + "/" + std::string(arg.substr(1));
  } else if (arg.front() == '/') {
    path = arg;
  } else {
    path = std::string(cwd) + "/" + std::string(arg);
  }
  if (hasControl(path)) return refuse("must not contain a control character");
  return platform::fs::clean(path);
}

std::string gitdirPattern(const std::string& dir) {
  std::string out;
  for (char c : dir) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  if (!out.ends_with('/')) out += '/';
  return out;
}

std::string bindingFileName(const std::string& dir) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : dir) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(gitconfig::kBindingFilePrefix) + hex + std::string(gitconfig::kBindingFileSuffix);
}

namespace {

// What one binding is made of, whatever it binds by.
struct Target {
  std::string key;                      // what its file is named after
  std::vector<std::string> conditions;  // of its includes
  gitconfig::Entries record;            // its own part of the [tarn "binding"] record
  std::string signersDir;               // where a user's own signers file is looked up; empty: none
};

platform::Status bindTarget(const Profile& profile, const ProviderConfig& provider, const Target& target,
                            const BindOptions& options, const Paths& paths, const gitconfig::BindPaths& bp) {
  const bool sign = options.sign;
  // Everything is checked before anything is written.
  const Profile single{.name = profile.name, .providers = {provider}};
  auto blocks = checkedBlocks(single);
  if (!blocks) return platform::fail(blocks.error());
  for (const std::string* home : {&paths.sshDir, &bp.dir}) {
    if (hasControl(*home))
      return platform::fail(
          platform::formatf("invalid home directory %q: must not contain a control character", *home));
  }
  if (options.guard && (options.tarn.empty() || hasControl(options.tarn)))
    return platform::fail(platform::formatf("invalid path of tarn %q for the guard's hooks", options.tarn));
  const std::string where = vault::providerPath(profile.name, provider.provider);
  const std::string keyPath = platform::fs::join(paths.sshDir, keyFileName(profile.name, provider.provider));
  const std::string file = platform::fs::join(bp.dir, bindingFileName(target.key));
  const std::string tag = signerTag(target.key);

  gitconfig::Entries settings;
  if (!provider.userName.empty()) settings.emplace_back("user.name", provider.userName);
  if (!provider.userEmail.empty()) settings.emplace_back("user.email", provider.userEmail);
  if (!provider.sshPrivateKey.empty())
    settings.emplace_back("core.sshCommand", "ssh -i " + platform::shellQuote(keyPath) + " -o IdentitiesOnly=yes");
  std::string signerLine;
  if (sign) {
    if (provider.sshPrivateKey.empty() || provider.sshPublicKey.empty())
      return platform::fail(platform::formatf("%s holds no SSH key pair to sign with", where));
    if (auto why = principalProblem(provider.userEmail); !why.empty())
      return platform::fail(platform::formatf("invalid user_email in %s: %s", where, why));
    auto key = publicKeyFields(provider.sshPublicKey);
    if (!key) return platform::fail(key.error().wrap(platform::formatf("invalid ssh_public_key in %s", where)));
    signerLine = platform::formatf("%s namespaces=\"git\" %s %s\n", provider.userEmail, *key, tag);
    settings.emplace_back("gpg.format", "ssh");
    settings.emplace_back("user.signingKey", keyPath + ".pub");
    settings.emplace_back("commit.gpgSign", "true");
    settings.emplace_back("tag.gpgSign", "true");
  }
  // A user's own signers file for the directory stays trusted there: the
  // binding's file holds its entries and the profile's line.
  std::optional<std::string> merged;
  if (sign) {
    if (!target.signersDir.empty()) {
      auto own = usersSigners(target.signersDir, bp);
      if (!own) return platform::fail(own.error());
      if (*own) {
        merged = std::move(**own);
        if (!merged->empty() && !merged->ends_with('\n')) *merged += '\n';
        *merged += signerLine;
      }
    }
    settings.emplace_back("gpg.ssh.allowedSignersFile", merged ? mergedSignersPath(bp, tag) : bp.allowedSigners);
  }
  if (options.guard) settings.emplace_back("core.hooksPath", guardHooksDir(bp));
  settings.insert(settings.end(), target.record.begin(), target.record.end());
  settings.emplace_back("tarn.binding.profile", profile.name);
  settings.emplace_back("tarn.binding.provider", provider.provider);
  for (const auto& host : providerHosts(provider)) settings.emplace_back("tarn.binding.host", host);
  settings.emplace_back("tarn.binding.sign", sign ? "true" : "false");
  settings.emplace_back("tarn.binding.guard", options.guard ? "true" : "false");

  // In the one order of locks.hpp: the SSH configuration's, then the bindings'.
  std::optional<platform::fs::FileLock> sshLock;
  if (writesProviderFiles(single, *blocks)) {
    auto taken = lockSSHConfig(paths);
    if (!taken) return platform::fail(taken.error());
    sshLock.emplace(std::move(*taken));
  }
  auto lock = gitconfig::lockBindings(bp);
  if (!lock) return platform::fail(lock.error());
  auto earlier = readRecord(file);
  if (!earlier) return platform::fail(earlier.error());
  if (*earlier && recordKey(**earlier) != target.key)
    return platform::fail(platform::formatf("binding file %s already binds %s", file,
                                            (*earlier)->dir.empty() ? (*earlier)->remote : (*earlier)->dir));

  // A write that could not finish (through a link into a folder that is
  // gone) is found before the first one.
  std::vector<std::string> written;
  if (writesProviderFiles(single, *blocks)) {
    written = {keyPath, keyPath + ".pub"};
    if (!blocks->empty()) written.push_back(paths.sshConfig);
  }
  if (sign) written.push_back(bp.allowedSigners);
  if (merged) written.push_back(mergedSignersPath(bp, tag));
  if (options.guard) {
    for (const auto& path : guardHookFiles(bp)) written.push_back(path);
  }
  written.push_back(file);
  for (const auto& path : written) {
    if (auto s = change::checkWritablePath(path); !s) return s;
  }
  if (auto target = gitconfig::globalTarget(); !target) return platform::fail(target.error());

  if (auto s = writeProviderFiles(single, *blocks, paths); !s) return s;
  // The hooks are in place before any binding file names their folder.
  if (options.guard) {
    if (auto s = writeGuardHooks(bp, options.tarn); !s) return s;
  }
  auto content = composeBindingFile(bp, settings);
  if (!content) return platform::fail(content.error());
  if (sign) {
    if (auto s = updateSigners(bp, tag, &signerLine); !s) return s;
  }
  if (merged) {
    if (auto s = platform::fs::replaceFile(mergedSignersPath(bp, tag), *merged, 0644); !s)
      return platform::fail(s.error().wrap("failed to write allowed signers"));
  } else if (platform::fs::exists(mergedSignersPath(bp, tag))) {
    (void)platform::fs::removeFile(mergedSignersPath(bp, tag));
  }
  // For a binding made before, the new file is the switch-over: its include
  // is already in place.
  if (auto s = platform::fs::replaceFile(file, *content, 0600); !s) {
    if (!*earlier && sign) (void)updateSigners(bp, tag, nullptr);
    return platform::fail(s.error().wrap("failed to write binding file"));
  }
  // For a new binding, the include is: it goes in last.
  const std::string global = gitconfig::globalConfigPath();
  const bool globalExisted = platform::fs::exists(global);
  for (const auto& c : target.conditions) {
    if (auto s = gitconfig::addInclude(c, file); !s) {
      if (!*earlier) {
        for (const auto& added : target.conditions) (void)gitconfig::removeInclude(added, file);
        (void)platform::fs::removeFile(file);
        if (sign) (void)updateSigners(bp, tag, nullptr);
      }
      return s;
    }
  }
  // What the binding no longer matches (a link that now leads elsewhere, a
  // host alias the profile no longer has) is no longer bound.
  if (*earlier) {
    for (const auto& old : recordConditions(**earlier)) {
      if (std::find(target.conditions.begin(), target.conditions.end(), old) != target.conditions.end()) continue;
      if (auto gone = gitconfig::removeInclude(old, file); !gone) return platform::fail(gone.error());
    }
  }
  // Directory bindings' includes first, then the remote bindings': git
  // takes the later include's values.
  if (auto s = gitconfig::orderBindingIncludes(); !s) return s;
  // Only lets a later unbind remove the file again; the binding works without.
  if (!globalExisted) (void)platform::fs::replaceFile(markerPath(bp), global + "\n", 0600);
  // A signing binding replaced by one that does not sign leaves no signer.
  if (!sign) return updateSigners(bp, tag, nullptr);
  return {};
}

}  // namespace

std::vector<std::string> providerHosts(const ProviderConfig& provider) {
  std::vector<std::string> hosts;
  const std::string alias(platform::trimSpace(provider.sshHost));
  if (!alias.empty()) {
    hosts.push_back(alias);
    const std::string name(platform::trimSpace(provider.sshHostname));
    if (!name.empty() && name != alias && name.find('%') == std::string::npos) hosts.push_back(name);
    return hosts;
  }
  if (provider.provider == "github") hosts.emplace_back(constants::kGitHubHost);
  if (provider.provider == "gitlab") hosts.emplace_back(constants::kGitLabHost);
  return hosts;
}

platform::Status bindDirectory(const Profile& profile, const ProviderConfig& provider, const std::string& dir,
                               const BindOptions& options, const Paths& paths, const gitconfig::BindPaths& bp) {
  if (hasControl(dir))
    return platform::fail(platform::formatf("invalid directory %q: must not contain a control character", dir));
  Target target{.key = dir, .conditions = {condition(dir)}, .record = {{"tarn.binding.dir", dir}}, .signersDir = dir};
  if (const std::string resolved = resolvedDirectory(dir); !resolved.empty()) {
    target.conditions.push_back(condition(resolved));
    target.record.emplace_back("tarn.binding.resolved", resolved);
  }
  return bindTarget(profile, provider, target, options, paths, bp);
}

platform::Status bindRemote(const Profile& profile, const ProviderConfig& provider, const RemotePattern& pattern,
                            const BindOptions& options, const Paths& paths, const gitconfig::BindPaths& bp) {
  // The profile's own names of the pattern's host: a clone through its SSH
  // alias pushes to the same place.
  std::vector<std::string> same;
  const auto hosts = providerHosts(provider);
  const bool names = std::any_of(hosts.begin(), hosts.end(), [&](const std::string& h) {
    return platform::toLower(h) == platform::toLower(pattern.host);
  });
  if (names) same = hosts;
  Target target{.key = remoteBindingKey(pattern), .conditions = {}, .record = {{"tarn.binding.remote", pattern.given}}};
  for (const auto& url : remoteUrlPatterns(pattern, same)) {
    target.conditions.push_back(remoteCondition(url));
    target.record.emplace_back("tarn.binding.url", url);
  }
  return bindTarget(profile, provider, target, options, paths, bp);
}

namespace {

// The directory a binding was made with, when `dir` is only the place its
// links lead to (the binding was made through a link, and the user now names
// the real path, or runs unbind from inside it); else `dir` itself.
std::string boundAs(const std::string& dir, const gitconfig::BindPaths& bp) {
  if (platform::fs::exists(platform::fs::join(bp.dir, bindingFileName(dir)))) return dir;
  auto names = platform::fs::listDir(bp.dir);
  if (!names) return dir;
  // Named by its real path, or through any link that leads where the bound
  // directory does.
  const std::string real = resolvedDirectory(dir);
  for (const auto& name : *names) {
    if (!name.starts_with(gitconfig::kBindingFilePrefix) || !name.ends_with(gitconfig::kBindingFileSuffix)) continue;
    auto record = readRecord(platform::fs::join(bp.dir, name));
    if (!record || !*record) continue;
    const Record& r = **record;
    if (r.resolved == dir || (!real.empty() && (r.resolved == real || r.dir == real))) return r.dir;
  }
  return dir;
}

// Removes the binding named after `key`; `conditions` are its includes when
// its file is gone.
platform::Status unbindRecorded(const std::string& key, const std::vector<std::string>& conditions,
                                const gitconfig::BindPaths& bp);

}  // namespace

platform::Status unbindDirectory(const std::string& dir, const gitconfig::BindPaths& bp) {
  const std::string bound = boundAs(dir, bp);
  return unbindRecorded(bound, {condition(bound)}, bp);
}

platform::Status unbindRemote(const RemotePattern& pattern, const gitconfig::BindPaths& bp) {
  std::vector<std::string> conditions;
  for (const auto& url : remoteUrlPatterns(pattern, {})) conditions.push_back(remoteCondition(url));
  return unbindRecorded(remoteBindingKey(pattern), conditions, bp);
}

namespace {

// Whether a binding file left in tarn's folder is guarded.
bool anyGuarded(const gitconfig::BindPaths& bp) {
  auto names = platform::fs::listDir(bp.dir);
  if (!names) return true;  // not known: the hooks stay
  for (const auto& name : *names) {
    if (!name.starts_with(gitconfig::kBindingFilePrefix) || !name.ends_with(gitconfig::kBindingFileSuffix)) continue;
    auto record = readRecord(platform::fs::join(bp.dir, name));
    if (!record || (*record && (*record)->guard)) return true;
  }
  return false;
}

platform::Status unbindRecorded(const std::string& key, const std::vector<std::string>& conditions,
                                const gitconfig::BindPaths& bp) {
  const std::string file = platform::fs::join(bp.dir, bindingFileName(key));
  // Without tarn's folder there is nothing of tarn's to lock; the include
  // alone is git's, and git locks its file itself.
  std::optional<platform::fs::FileLock> lock;
  if (platform::fs::exists(bp.dir)) {
    auto taken = gitconfig::lockBindings(bp);
    if (!taken) return platform::fail(taken.error());
    lock.emplace(std::move(*taken));
  }
  auto record = readRecord(file);
  if (!record) return platform::fail(record.error());
  // A file of another binding (the names' hash collides) is not touched.
  const bool ours = *record && recordKey(**record) == key;
  std::vector<std::string> includes = ours ? recordConditions(**record) : std::vector<std::string>{};
  for (const auto& c : conditions) {
    if (std::find(includes.begin(), includes.end(), c) == includes.end()) includes.push_back(c);
  }
  bool removed = false;
  for (const auto& c : includes) {
    auto gone = gitconfig::removeInclude(c, file);
    if (!gone) return platform::fail(gone.error());
    removed = removed || *gone;
  }
  if (!removed && !ours) {
    const std::string shown = key.starts_with("remote ") ? key.substr(7) : key;
    return platform::fail(
        platform::Error(platform::formatf("no binding for %s", shown), platform::ErrorKind::kNotFound));
  }
  if (removed && lock) dropCreatedGlobal(bp);
  if (!lock) return {};
  if (auto s = updateSigners(bp, signerTag(key), nullptr); !s) return s;
  if (const std::string m = mergedSignersPath(bp, signerTag(key)); platform::fs::exists(m)) {
    if (auto s = platform::fs::removeFile(m); !s)
      return platform::fail(s.error().wrap("failed to remove allowed signers"));
  }
  if (ours) {
    if (auto s = platform::fs::removeFile(file); !s)
      return platform::fail(s.error().wrap("failed to remove binding file"));
    if ((*record)->guard && !anyGuarded(bp)) removeGuardHooks(bp);
  }
  return {};
}

// The binding a record read from file describes, active or not.
Binding toBinding(const Record& r, const std::string& file, bool active) {
  return {.dir = r.dir,
          .remote = r.remote,
          .urls = r.urls,
          .profile = r.profile,
          .provider = r.provider,
          .hosts = r.hosts,
          .sign = r.sign,
          .guard = r.guard,
          .active = active,
          .file = file};
}

}  // namespace

platform::Result<std::vector<Binding>> listBindings(const gitconfig::BindPaths& bp) {
  auto names = platform::fs::listDir(bp.dir);
  if (!names) {
    if (names.error().isNotFound()) return std::vector<Binding>{};
    return platform::fail(names.error().wrap("failed to list bindings"));
  }
  auto global = gitconfig::globalEntries();
  if (!global) return platform::fail(global.error());
  std::vector<Binding> bindings;
  for (const auto& name : *names) {
    if (!name.starts_with(gitconfig::kBindingFilePrefix) || !name.ends_with(gitconfig::kBindingFileSuffix)) continue;
    const std::string file = platform::fs::join(bp.dir, name);
    auto record = readRecord(file);
    if (!record) return platform::fail(record.error());
    if (!*record) continue;  // gone since the listing
    Record& r = **record;
    std::vector<std::string> keys;
    for (const auto& c : recordConditions(r)) keys.push_back("includeif." + c + ".path");
    const bool active = std::any_of(global->begin(), global->end(), [&](const auto& e) {
      return e.second == file && std::find(keys.begin(), keys.end(), e.first) != keys.end();
    });
    bindings.push_back(toBinding(r, file, active));
  }
  // Directory bindings first, then those by remote: the order git reads
  // their includes in.
  std::sort(bindings.begin(), bindings.end(), [](const Binding& a, const Binding& b) {
    if (a.dir.empty() != b.dir.empty()) return !a.dir.empty();
    return a.dir.empty() ? a.remote < b.remote : a.dir < b.dir;
  });
  return bindings;
}

namespace {

// Whether a file name is one that bindingFileName gives, in a folder tarn/git.
bool namesBindingFile(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  std::string_view dir = path.substr(0, slash), name = path.substr(slash + 1);
  if (!dir.ends_with("tarn/git")) return false;
  if (!name.starts_with(gitconfig::kBindingFilePrefix) || !name.ends_with(gitconfig::kBindingFileSuffix)) return false;
  name.remove_prefix(gitconfig::kBindingFilePrefix.size());
  name.remove_suffix(gitconfig::kBindingFileSuffix.size());
  return name.size() == 16 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// An include's path as git opens it.
std::string includedPath(const std::string& value, const std::string& home, const std::string& globalFile) {
  if (value.starts_with("~/")) return platform::fs::join(home, value.substr(2));
  if (!value.empty() && value.front() == '/') return value;
  return platform::fs::join(platform::fs::dirName(globalFile), value);
}

// The directory of a gitdir condition: its pattern without the escapes
// gitdirPattern adds and without the final '/', "~/" from $HOME.
std::string conditionDir(std::string_view condition, const std::string& home) {
  std::string_view pattern;
  for (std::string_view kind : {"gitdir:", "gitdir/i:"})
    if (condition.starts_with(kind)) pattern = condition.substr(kind.size());
  if (pattern.empty()) return {};
  std::string dir;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    dir += pattern[i];
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir == "~" || dir.starts_with("~/")) dir = home + dir.substr(1);
  return dir;
}

}  // namespace

platform::Result<std::vector<BindingInclude>> bindingIncludes() {
  auto global = gitconfig::globalEntries();
  if (!global) return platform::fail(global.error());
  const std::string home = platform::fs::homeDir();
  const std::string globalFile = gitconfig::globalConfigPath();
  std::vector<BindingInclude> found;
  constexpr std::string_view kPrefix = "includeif.", kSuffix = ".path";
  for (const auto& [key, value] : *global) {
    if (!key.starts_with(kPrefix) || !key.ends_with(kSuffix) || key.size() <= kPrefix.size() + kSuffix.size()) continue;
    const std::string file = includedPath(value, home, globalFile);
    if (!namesBindingFile(file)) continue;
    const std::string condition = key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size());
    found.push_back({.condition = condition, .dir = conditionDir(condition, home), .file = file});
  }
  return found;
}

platform::Result<std::optional<Binding>> readBinding(const std::string& file) {
  auto record = readRecord(file);
  if (!record) return platform::fail(record.error());
  if (!*record) return std::optional<Binding>();
  const Record& r = **record;
  return std::optional<Binding>(toBinding(r, file, true));
}

}  // namespace git
