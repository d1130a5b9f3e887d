/*
 * Examines the SSH client configuration, the global git identity and the bindings, and reports
 * each as one finding: ok, a warning or a failure. The SSH and binding checks collect what they
 * find in a Problems value and go on where they can, so one finding may name several troubles; the
 * identity check returns at the first. Fixes are texts for the user, and none is carried out here.
 * The ssh and git commands started directly here run under health::kProgramTimeout.
 */
#include "git/health.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "git/apply_internal.hpp"
#include "git/guard_hooks.hpp"
#include "gitconfig/run.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "sshconfig/document.hpp"
#include "sshconfig/resolve.hpp"

namespace git {

using health::text;

namespace {

constexpr const char* kSSHConfigId = "ssh_config";
constexpr const char* kIdentityId = "git_identity";
constexpr const char* kBindingsId = "git_bindings";
// Compared with the path as written in the configuration, before "~" is expanded. A block that
// spells out /home/u/.ssh/tarn_x is not taken for one of tarn's.
constexpr std::string_view kTarnKeyPrefix = "~/.ssh/tarn_";

// The problems one check found, each with its fix, told as one finding.
struct Problems {
  // found and fixes do not pair up by index, because a fix shared by several problems is kept
  // once.
  std::vector<std::string> found;
  std::vector<std::string> fixes;
  // Three problems with the same remedy give three entries in found and one in fixes, in the order
  // first met.
  void add(std::string what, std::string fix) {
    found.push_back(std::move(what));
    if (std::find(fixes.begin(), fixes.end(), fix) == fixes.end()) fixes.push_back(std::move(fix));
  }
  std::string joined(const std::vector<std::string>& parts) const {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
  }
  // okText is dropped as soon as there is a problem, which is why the early returns after an add
  // pass "".
  health::Finding finding(const char* id, std::string okText) const {
    if (found.empty()) return health::ok(id, std::move(okText));
    return health::failed(id, joined(found), joined(fixes));
  }
};

// The blocks tarn wrote: a Host line with one pattern whose first
// IdentityFile is one of tarn's key files.
std::vector<HostBlock> tarnBlocks(const sshconfig::Document& doc) {
  std::vector<HostBlock> out;
  for (const auto& block : doc.blocks()) {
    // "Host a b" has two patterns and is passed over.
    if (block.kind != sshconfig::BlockKind::kHost || block.patterns.size() != 1) continue;
    const sshconfig::Option* key = block.first("identityfile");
    if (!key || key->arguments.empty() || !key->arguments[0].starts_with(kTarnKeyPrefix)) continue;
    // hostName and user stay empty when the block lacks the line; checkSSHConfig then expects the
    // alias as host name and does not compare the user.
    HostBlock b{.alias = block.patterns[0], .identityFile = key->arguments[0]};
    if (const auto* o = block.first("hostname"); o && !o->arguments.empty()) b.hostName = o->arguments[0];
    if (const auto* o = block.first("user"); o && !o->arguments.empty()) b.user = o->arguments[0];
    out.push_back(std::move(b));
  }
  return out;
}

// What `ssh -G` prints for alias: "keyword value" lines, first value of each.
struct Resolved {
  // error is filled only when ok is false, first only when it is true.
  bool ok = false;
  std::string error;
  std::map<std::string, std::string> first;
};

// Asks the client itself, which with -G prints the settings it would use and does not connect. -F
// makes it read configPath in place of the user's file and leave out the system-wide one; "--"
// keeps an alias that begins with '-' from being read as an option.
Resolved resolveWithClient(const std::string& configPath, const std::string& alias) {
  auto r = platform::run(platform::RunSpec{.program = "ssh",
                                           .args = {"-G", "-F", configPath, "--", alias},
                                           .in = platform::StreamMode::kNull,
                                           .out = platform::StreamMode::kCollect,
                                           .err = platform::StreamMode::kCollect,
                                           .timeout = health::kProgramTimeout});
  Resolved out;
  // The first line of ssh's own message says more than the run error, which serves when ssh
  // printed nothing, as when it could not be started.
  if (!r.ok()) {
    out.error = health::firstLine(r.err);
    if (out.error.empty()) out.error = r.error->message;
    return out;
  }
  out.ok = true;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t end = r.out.find('\n', pos);
    if (end == std::string::npos) end = r.out.size();
    std::string_view line(r.out.data() + pos, end - pos);
    pos = end + 1;
    size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    // emplace keeps the entry already there, so of several identityfile lines the first one stays.
    // The split is at the first space only, and a value with spaces in it remains whole.
    out.first.emplace(std::string(line.substr(0, space)), std::string(line.substr(space + 1)));
  }
  return out;
}

// A key file there and readable by its owner only; otherwise the problem.
void checkKeyFile(const std::string& path, const std::string& fixWhenMissing, Problems& problems) {
  // stat follows symbolic links, so the mode judged is that of the file a link leads to.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    problems.add(text("doctor.file.missing", path), fixWhenMissing);
    return;
  }
  // 077 covers every group and other bit: 0644 leaves 044 and is reported, 0600 leaves 0 and
  // passes.
  if ((st.st_mode & 077) != 0)
    problems.add(text("doctor.file.open_mode", path, health::modeText(st.st_mode & 07777)),
                 text("doctor.fix.chmod600", path));
}

}  // namespace

// Goes from the outside in: the folder's mode, the file's text and mode, whether it can be parsed,
// and then what ssh makes of each block tarn wrote. A file that cannot be read or parsed ends the
// check there, since the later steps depend on it, but problems already collected stay in the
// finding.
health::Finding checkSSHConfig(const Paths& paths) {
  Problems problems;
  // Taken from the SSH folder, so that "~" in key paths follows the given paths: /home/u/.ssh
  // gives /home/u.
  const std::string home = platform::fs::dirName(paths.sshDir);
  struct stat dir {};
  if (::stat(paths.sshDir.c_str(), &dir) == 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    problems.add(text("doctor.ssh_config.dir_writable", paths.sshDir, health::modeText(dir.st_mode & 07777)),
                 text("doctor.fix.chmod_go_w", paths.sshDir));
  auto content = readSSHConfig(paths.sshConfig);
  if (!content) {
    problems.add(text("doctor.ssh_config.unreadable", paths.sshConfig, content.error()),
                 text("doctor.ssh_config.fix.edit", paths.sshConfig));
    return problems.finding(kSSHConfigId, "");
  }
  struct stat file {};
  if (::stat(paths.sshConfig.c_str(), &file) == 0 && (file.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    problems.add(text("doctor.ssh_config.file_writable", paths.sshConfig, health::modeText(file.st_mode & 07777)),
                 text("doctor.fix.chmod600", paths.sshConfig));
  // What makes the client refuse the file (an unclosed quote, an unknown
  // Match criterion, includes too deep), found the way it reads it, whether
  // or not tarn wrote any block there.
  const sshconfig::Resolver resolver{
      .home = home, .localUser = platform::fs::userName(), .files = sshconfig::localFiles()};
  // Only the error matters; the value found for "*" is discarded.
  if (auto read = sshconfig::firstValues(resolver, paths.sshConfig, "*", {"hostname"}); !read) {
    problems.add(text("doctor.ssh_config.refused", paths.sshConfig, read.error().message),
                 text("doctor.ssh_config.fix.edit", paths.sshConfig));
    return problems.finding(kSSHConfigId, "");
  }
  const auto blocks = tarnBlocks(sshconfig::Document::parse(*content));
  // The client is needed only to resolve tarn's blocks, so its absence goes unmentioned when there
  // are none.
  if (!blocks.empty() && !platform::lookPath("ssh"))
    return health::warn(kSSHConfigId, text("doctor.ssh_config.no_client", paths.sshConfig),
                        text("doctor.ssh_config.fix.install"));
  const std::string reapply = text("doctor.ssh_config.fix.reapply");
  for (const auto& block : blocks) {
    // A missing key does not end the turn: the block's settings are still compared below.
    checkKeyFile(expandKeyPath(block.identityFile, home), reapply, problems);
    // Not const, because the lookups with operator[] below insert an empty value for a keyword ssh
    // did not print.
    Resolved resolved = resolveWithClient(paths.sshConfig, block.alias);
    if (!resolved.ok) {
      problems.add(text("doctor.ssh_config.refused", paths.sshConfig, resolved.error),
                   text("doctor.ssh_config.fix.edit", paths.sshConfig));
      break;  // every alias would meet the same refusal
    }
    struct Want {
      const char* keyword;
      const char* setting;
      std::string value;
      std::string got;
    };
    // Pairs what the block says with what ssh would use. Without a HostName line ssh connects to
    // the alias itself, so the alias is the value to expect. Both key paths are expanded, so that
    // ~/.ssh/tarn_x and /home/u/.ssh/tarn_x compare equal.
    const Want wants[] = {
        {"hostname", "HostName",
         sshconfig::expandHostName(block.hostName.empty() ? block.alias : block.hostName, block.alias),
         resolved.first["hostname"]},
        {"user", "User", block.user, resolved.first["user"]},
        {"identityfile", "IdentityFile", expandKeyPath(block.identityFile, home),
         expandKeyPath(resolved.first["identityfile"], home)},
    };
    // The line that wins, named as the warning after applying names it.
    const auto shadowed = shadowedIn({block}, paths);
    for (const Want& want : wants) {
      // An empty value means the block does not set it, and then whatever ssh uses is accepted.
      if (want.value.empty() || want.got == want.value) continue;
      // Points into shadowed, which outlives this loop. Without a break below, the last entry for
      // the setting is the one kept.
      const Shadowed* line = nullptr;
      for (const auto& s : shadowed)
        if (s.setting == want.setting) line = &s;
      // With the winning line known, the fix can name its file and line; otherwise the message can
      // only show both values.
      if (line) {
        problems.add(text("doctor.ssh_config.shadowed", want.setting, block.alias, want.got, line->file, line->line),
                     text("doctor.ssh_config.fix.line", line->file, line->line, line->text));
      } else {
        problems.add(text("doctor.ssh_config.differs", want.setting, block.alias, want.got, want.value),
                     text("doctor.ssh_config.fix.edit", paths.sshConfig));
      }
    }
  }
  return problems.finding(kSSHConfigId, blocks.size() == 1
                                            ? text("doctor.ssh_config.ok.one", paths.sshConfig, blocks.size())
                                            : text("doctor.ssh_config.ok", paths.sshConfig, blocks.size()));
}

// git missing or an identity not set is a warning; a timeout or a configuration git cannot read is
// a failure.
health::Finding checkIdentity() {
  if (!platform::lookPath("git"))
    return health::warn(kIdentityId, text("doctor.git.missing"), text("doctor.git.fix.install"));
  std::string values[2];
  const char* keys[2] = {"user.name", "user.email"};
  for (int i = 0; i < 2; ++i) {
    auto r = gitconfig::lookup({.key = keys[i],
                                .options = {"--global"},
                                .timeout = health::kProgramTimeout,
                                .err = platform::StreamMode::kCollect});
    // Tested before the exit status, so that a run cut short is not mistaken for an unreadable
    // configuration or an unset key.
    if (r.timedOut)
      return health::failed(kIdentityId,
                            text("doctor.program.timed_out", "git config", health::kProgramTimeout.count() / 1000),
                            text("doctor.git.fix.config"));
    // 1 is git's "not set"; anything else is a configuration it cannot read.
    if (!r.ok() && r.exitCode != 1)
      return health::failed(kIdentityId, text("doctor.git.unreadable", health::firstLine(r.err)),
                            text("doctor.git.fix.config"));
    // A key set to an empty string ends up here as empty too, and counts as unset below.
    values[i] = health::firstLine(r.out);
  }
  if (values[0].empty() || values[1].empty())
    return health::warn(kIdentityId, text("doctor.git.identity.unset"), text("doctor.git.fix.set"));
  return health::ok(kIdentityId, text("doctor.git.identity.ok", values[0], values[1]));
}

namespace {

// The repositories a guarded directory binding covers that keep their own
// core.hooksPath: the directory itself and the folders right under it.
std::vector<std::string> ownHooksPaths(const std::string& dir) {
  std::vector<std::string> found;
  std::vector<std::string> candidates = {dir};
  // When the directory cannot be listed, it remains the only candidate. Sorting keeps the notes in
  // the same order from run to run.
  if (auto names = platform::fs::listDir(dir)) {
    std::sort(names->begin(), names->end());
    for (const auto& n : *names) candidates.push_back(platform::fs::join(dir, n));
  }
  for (const auto& repo : candidates) {
    // Also keeps git from searching upwards: asked from a plain folder inside a repository, it
    // would answer with the enclosing repository's setting.
    if (!platform::fs::exists(platform::fs::join(repo, ".git"))) continue;
    // Reads only the repository's own file. git takes the last value it reads, and the local file
    // comes after the global one, so a core.hooksPath here overrides the guard's. A failed lookup,
    // which is also what an unset key gives, adds no note.
    auto r = gitconfig::lookup({.key = "core.hooksPath",
                                .from = repo,
                                .includes = false,
                                .options = {"--local"},
                                .timeout = health::kProgramTimeout});
    if (r.ok()) found.push_back(text("doctor.bind.own_hooks", repo, health::firstLine(r.out), dir));
  }
  return found;
}

}  // namespace

// Joins two sources, the files in the bindings folder and the includes of the global
// configuration, into one list, and then puts each record in it through the same checks. Either
// source being unreadable fails the check at once.
health::Finding checkBindings(const Paths& paths, const gitconfig::BindPaths& bindPaths) {
  auto bindings = listBindings(bindPaths);
  if (!bindings)
    return health::failed(kBindingsId, text("doctor.bind.unreadable", bindings.error()),
                          text("doctor.bind.fix.dir", bindPaths.dir));
  // git reads the bindings from the global file's includes: one copied from
  // another machine can name binding files this one lacks.
  auto includes = bindingIncludes();
  if (!includes)
    return health::failed(kBindingsId, text("doctor.bind.unreadable", includes.error()),
                          text("doctor.bind.fix.dir", bindPaths.dir));
  // Keyed by cleaned path, so each file is judged once. A directory bound through a link has two
  // includes naming one file, and the second is skipped.
  std::set<std::string> seen;
  for (const auto& b : *bindings) seen.insert(platform::fs::clean(b.file));
  std::vector<Binding> all = *bindings;
  Problems problems;
  // Kept apart from the problems: notes alone give a warning, not a failure.
  std::vector<std::string> notes;
  bool guarded = false;
  const std::string global = platform::withoutControls(gitconfig::globalConfigPath());
  for (const auto& inc : *includes) {
    if (!seen.insert(platform::fs::clean(inc.file)).second) continue;
    // The cleaned copies are for messages, so that control characters in a configuration do not
    // reach the terminal; the file is opened by inc.file as it is.
    const std::string file = platform::withoutControls(inc.file);
    const std::string dir = platform::withoutControls(inc.dir.empty() ? inc.condition : inc.dir);
    auto found = readBinding(inc.file);
    if (!found) {
      problems.add(text("doctor.bind.unreadable", found.error()),
                   text("doctor.bind.fix.dir", platform::fs::dirName(file)));
    } else if (!*found) {
      problems.add(text("doctor.bind.file_missing", global, file, dir),
                   text("doctor.bind.fix.include", dir, dir, file, global));
    } else {
      // A binding file outside the bindings folder goes through the checks below like the others.
      all.push_back(std::move(**found));
      continue;
    }
    all.push_back({.dir = inc.dir, .file = inc.file});  // counted, already judged
  }
  for (const auto& b : all) {
    // Skips the entries added above without a record, whose problem is already noted.
    if (b.profile.empty()) continue;
    // Each flag brings its own leading space, giving " --sign --guard" for both and "" for
    // neither.
    const std::string flags = std::string(b.sign ? " --sign" : "") + (b.guard ? " --guard" : "");
    const std::string rebind = b.dir.empty() ? text("doctor.bind.fix.rebind_remote", b.profile,
                                                    platform::shellQuote(b.remote), b.provider, flags)
                                             : text("doctor.bind.fix.rebind", b.profile, b.dir, b.provider, flags);
    const std::string named = b.dir.empty() ? b.remote : b.dir;
    if (!b.dir.empty()) {
      struct stat st {};
      // stat follows a link, so a binding to a link that leads to a directory passes. When the
      // directory is gone the advice is to unbind, and checks whose fix is to bind again would
      // contradict it.
      if (::stat(b.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problems.add(text("doctor.bind.dir_missing", b.dir), text("doctor.bind.fix.unbind", b.dir));
        continue;
      }
    }
    if (!b.active) problems.add(text("doctor.bind.inactive", named), rebind);
    // The path is worked out from the profile and provider names, not read from the binding file.
    const std::string key = platform::fs::join(paths.sshDir, keyFileName(b.profile, b.provider));
    checkKeyFile(key, rebind, problems);
    // Only the presence of the public key and the signers file is checked, not what they hold.
    if (b.sign) {
      if (!platform::fs::exists(key + ".pub")) problems.add(text("doctor.file.missing", key + ".pub"), rebind);
      if (!platform::fs::exists(bindPaths.allowedSigners))
        problems.add(text("doctor.file.missing", bindPaths.allowedSigners), rebind);
    }
    if (b.guard) {
      // All guarded bindings share one hooks folder, so it is checked once, and a problem there
      // carries the fix of the first guarded binding met. It goes unchecked when tarn's own path
      // cannot be determined, as there is then no script to compare with.
      if (!guarded) {
        guarded = true;
        auto tarn = platform::fs::executablePath();
        if (tarn) {
          if (auto why = guardHooksProblem(bindPaths, *tarn)) problems.add(text("doctor.bind.hooks", *why), rebind);
        }
      }
      // A binding by remote has no directory to search for repositories.
      if (!b.dir.empty()) {
        for (auto& note : ownHooksPaths(b.dir)) notes.push_back(std::move(note));
      }
    }
  }
  // Shown only when nothing else is wrong; with a problem present the notes are left out of the
  // finding.
  if (problems.found.empty() && !notes.empty())
    return health::warn(kBindingsId, problems.joined(notes), text("doctor.bind.fix.own_hooks"));
  return problems.finding(
      kBindingsId, all.size() == 1 ? text("doctor.bind.ok.one", all.size()) : text("doctor.bind.ok", all.size()));
}

}  // namespace git
