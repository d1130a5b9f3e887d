#include "git/bind.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "change/plan.hpp"
#include "git/allowed_signers.hpp"
#include "git/apply_internal.hpp"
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

// The key of an include as git --list prints it: the section name
// lower-cased, the subsection as written.
std::string listedIncludeKey(const std::string& dir) { return "includeif.gitdir:" + gitdirPattern(dir) + ".path"; }

struct Record {
  std::string dir;
  std::string resolved;  // the directory with its links resolved, when that differs
  std::string profile;
  std::string provider;
  bool sign = false;
};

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
  }
  if (record.dir.empty() || record.profile.empty() || record.provider.empty())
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
    auto run = gitconfig::gitConfigRun({"--file", scratch->path(), key, value});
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

platform::Status bindDirectory(const Profile& profile, const ProviderConfig& provider, const std::string& dir,
                               bool sign, const Paths& paths, const gitconfig::BindPaths& bp) {
  // Everything is checked before anything is written.
  const Profile single{.name = profile.name, .providers = {provider}};
  auto blocks = checkedBlocks(single);
  if (!blocks) return platform::fail(blocks.error());
  if (hasControl(dir))
    return platform::fail(platform::formatf("invalid directory %q: must not contain a control character", dir));
  for (const std::string* home : {&paths.sshDir, &bp.dir}) {
    if (hasControl(*home))
      return platform::fail(
          platform::formatf("invalid home directory %q: must not contain a control character", *home));
  }
  const std::string where = vault::providerPath(profile.name, provider.provider);
  const std::string keyPath = platform::fs::join(paths.sshDir, keyFileName(profile.name, provider.provider));
  const std::string file = platform::fs::join(bp.dir, bindingFileName(dir));
  const std::string tag = signerTag(dir);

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
    auto own = usersSigners(dir, bp);
    if (!own) return platform::fail(own.error());
    if (*own) {
      merged = std::move(**own);
      if (!merged->empty() && !merged->ends_with('\n')) *merged += '\n';
      *merged += signerLine;
    }
    settings.emplace_back("gpg.ssh.allowedSignersFile", merged ? mergedSignersPath(bp, tag) : bp.allowedSigners);
  }
  const std::string resolved = resolvedDirectory(dir);
  settings.emplace_back("tarn.binding.dir", dir);
  if (!resolved.empty()) settings.emplace_back("tarn.binding.resolved", resolved);
  settings.emplace_back("tarn.binding.profile", profile.name);
  settings.emplace_back("tarn.binding.provider", provider.provider);
  settings.emplace_back("tarn.binding.sign", sign ? "true" : "false");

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
  if (*earlier && (*earlier)->dir != dir)
    return platform::fail(platform::formatf("binding file %s already binds %s", file, (*earlier)->dir));

  // A write that could not finish (through a link into a folder that is
  // gone) is found before the first one.
  std::vector<std::string> written;
  if (writesProviderFiles(single, *blocks)) {
    written = {keyPath, keyPath + ".pub"};
    if (!blocks->empty()) written.push_back(paths.sshConfig);
  }
  if (sign) written.push_back(bp.allowedSigners);
  if (merged) written.push_back(mergedSignersPath(bp, tag));
  written.push_back(file);
  for (const auto& path : written) {
    if (auto s = change::checkWritablePath(path); !s) return s;
  }
  if (auto target = gitconfig::globalTarget(); !target) return platform::fail(target.error());

  if (auto s = writeProviderFiles(single, *blocks, paths); !s) return s;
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
  // For a directory bound before, the new file is the switch-over: its
  // include is already in place.
  if (auto s = platform::fs::replaceFile(file, *content, 0600); !s) {
    if (!*earlier && sign) (void)updateSigners(bp, tag, nullptr);
    return platform::fail(s.error().wrap("failed to write binding file"));
  }
  // For a new binding, the include is: it goes in last.
  const std::string global = gitconfig::globalConfigPath();
  const bool globalExisted = platform::fs::exists(global);
  std::vector<std::string> conditions = {condition(dir)};
  if (!resolved.empty()) conditions.push_back(condition(resolved));
  for (const auto& c : conditions) {
    if (auto s = gitconfig::addInclude(c, file); !s) {
      if (!*earlier) {
        for (const auto& added : conditions) (void)gitconfig::removeInclude(added, file);
        (void)platform::fs::removeFile(file);
        if (sign) (void)updateSigners(bp, tag, nullptr);
      }
      return s;
    }
  }
  // A link that now leads elsewhere: the old resolved place is no longer bound.
  if (*earlier && !(*earlier)->resolved.empty() && (*earlier)->resolved != resolved) {
    if (auto gone = gitconfig::removeInclude(condition((*earlier)->resolved), file); !gone)
      return platform::fail(gone.error());
  }
  // Only lets a later unbind remove the file again; the binding works without.
  if (!globalExisted) (void)platform::fs::replaceFile(markerPath(bp), global + "\n", 0600);
  // A signing binding replaced by one that does not sign leaves no signer.
  if (!sign) return updateSigners(bp, tag, nullptr);
  return {};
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

platform::Status unbindRecorded(const std::string& dir, const gitconfig::BindPaths& bp);

}  // namespace

platform::Status unbindDirectory(const std::string& dir, const gitconfig::BindPaths& bp) {
  return unbindRecorded(boundAs(dir, bp), bp);
}

namespace {

platform::Status unbindRecorded(const std::string& dir, const gitconfig::BindPaths& bp) {
  const std::string file = platform::fs::join(bp.dir, bindingFileName(dir));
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
  // A file of another directory (the names' hash collides) is not touched.
  const bool ours = *record && (*record)->dir == dir;

  auto removed = gitconfig::removeInclude(condition(dir), file);
  if (!removed) return platform::fail(removed.error());
  if (ours && !(*record)->resolved.empty()) {
    auto also = gitconfig::removeInclude(condition((*record)->resolved), file);
    if (!also) return platform::fail(also.error());
    if (*also) removed = true;
  }
  if (!*removed && !ours)
    return platform::fail(platform::Error(platform::formatf("no binding for %s", dir), platform::ErrorKind::kNotFound));
  if (*removed && lock) dropCreatedGlobal(bp);
  if (!lock) return {};
  if (auto s = updateSigners(bp, signerTag(dir), nullptr); !s) return s;
  if (const std::string m = mergedSignersPath(bp, signerTag(dir)); platform::fs::exists(m)) {
    if (auto s = platform::fs::removeFile(m); !s)
      return platform::fail(s.error().wrap("failed to remove allowed signers"));
  }
  if (ours) {
    if (auto s = platform::fs::removeFile(file); !s)
      return platform::fail(s.error().wrap("failed to remove binding file"));
  }
  return {};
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
    const std::string key = listedIncludeKey(r.dir);
    const std::string resolvedKey = r.resolved.empty() ? key : listedIncludeKey(r.resolved);
    const bool active = std::any_of(global->begin(), global->end(), [&](const auto& e) {
      return (e.first == key || e.first == resolvedKey) && e.second == file;
    });
    bindings.push_back(
        {.dir = r.dir, .profile = r.profile, .provider = r.provider, .sign = r.sign, .active = active, .file = file});
  }
  std::sort(bindings.begin(), bindings.end(), [](const Binding& a, const Binding& b) { return a.dir < b.dir; });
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
  return std::optional<Binding>(Binding{
      .dir = r.dir, .profile = r.profile, .provider = r.provider, .sign = r.sign, .active = true, .file = file});
}

}  // namespace git
