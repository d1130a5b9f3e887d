#include "change/plan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gitconfig/global_write.hpp"
#include "gitconfig/identity_record.hpp"
#include "gitconfig/run.hpp"
#include "platform/fs.hpp"

namespace change {
namespace {

platform::Error withFailure(const platform::Error& error, const std::string& failure) {
  return failure.empty() ? error : error.wrap(failure);
}

// The identity's settings, both in one replacement of the global configuration.
platform::Status applyIdentity(const Plan& plan) {
  std::vector<gitconfig::ConfigEdit> edits;
  for (auto [key, setting] : {std::pair{"user.name", &plan.userName}, {"user.email", &plan.userEmail}}) {
    if (setting->action == Setting::Action::kKeep) continue;
    edits.push_back({.key = key,
                     .value = setting->action == Setting::Action::kSet ? std::optional(setting->value) : std::nullopt,
                     .failure = setting->failure});
  }
  if (edits.empty()) return {};
  // Whose identity it was is no longer known once it changes.
  if (auto s = gitconfig::forgetIdentityOwner(); !s) return s;
  return gitconfig::editGlobal(edits);
}

platform::Status applyFile(const FileChange& file) {
  if (!file.content) {
    // A file read as absent through a link (a dangling one, into a dotfiles
    // folder) had the link: it stays, and what was written through it goes.
    if (auto s = platform::fs::removeThroughLinks(file.path); !s)
      return platform::fail(withFailure(s.error(), file.failure));
    return {};
  }
  if (auto s = platform::fs::mkdirAll(platform::fs::dirName(file.path), 0700); !s)
    return platform::fail(withFailure(s.error(), file.failure));
  platform::Status s;
  if (file.kind == FileKind::kPrivateKey)  // never left readable by others, whatever the file was
    s = platform::fs::replacePrivateFile(file.path, *file.content,
                                         file.exactMode ? std::optional<mode_t>(file.mode) : std::nullopt);
  else if (file.exactMode)
    s = platform::fs::replaceFileWithMode(file.path, *file.content, file.mode);
  else
    s = platform::fs::replaceFile(file.path, *file.content, file.mode);
  if (!s) return platform::fail(withFailure(s.error(), file.failure));
  return {};
}

}  // namespace

void Plan::put(FileChange file) {
  for (auto& existing : files) {
    if (existing.path == file.path) {
      existing = std::move(file);
      return;
    }
  }
  files.push_back(std::move(file));
}

const FileChange* Plan::find(const std::string& path) const {
  for (const auto& file : files)
    if (file.path == path) return &file;
  return nullptr;
}

platform::Result<std::vector<FileState>> currentFiles(const Plan& plan) {
  std::vector<FileState> states;
  for (const auto& file : plan.files) {
    FileState state{.path = file.path};
    struct stat st;
    if (::stat(file.path.c_str(), &st) != 0) {
      if (errno != ENOENT) return platform::fail(platform::pathError("stat", file.path, errno));
    } else {
      if (S_ISDIR(st.st_mode)) return platform::fail(platform::pathError("open", file.path, EISDIR));
      auto content = platform::fs::readFile(file.path);
      if (!content) return platform::fail(content.error());
      state.exists = true;
      state.content = std::move(*content);
      state.mode = st.st_mode & 07777;
    }
    states.push_back(std::move(state));
  }
  return states;
}

platform::Result<Identity> currentIdentity() {
  auto name = gitconfig::globalSetting("user.name");
  if (!name) return platform::fail(name.error());
  auto email = gitconfig::globalSetting("user.email");
  if (!email) return platform::fail(email.error());
  return Identity{.name = std::move(*name), .email = std::move(*email)};
}

platform::Status checkWritablePath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return {};
    if (auto target = platform::fs::resolveTarget(path); !target) return platform::fail(target.error());
    return {};
  }
  if (errno != ENOENT) return {};  // the write itself says what is wrong
  // A new file: its missing folders are made, but not through a folder that
  // is a link to nowhere (~/.ssh into a dotfiles folder that is gone).
  return platform::fs::checkNoDanglingLink(platform::fs::dirName(path));
}

platform::Status checkWritable(const Plan& plan) {
  for (const auto& file : plan.files) {
    // A removal through a link whose target is gone has nothing to remove.
    if (!file.content) continue;
    if (auto s = checkWritablePath(file.path); !s) return platform::fail(withFailure(s.error(), file.failure));
  }
  for (const Setting* setting : {&plan.userName, &plan.userEmail}) {
    if (setting->action == Setting::Action::kKeep) continue;
    if (auto target = gitconfig::globalTarget(); !target)
      return platform::fail(withFailure(target.error(), setting->failure));
    break;
  }
  // git replaces one value, never several: a key set twice would stop the
  // change after its files are written.
  for (auto [key, setting] : {std::pair{"user.name", &plan.userName}, {"user.email", &plan.userEmail}}) {
    if (setting->action != Setting::Action::kSet) continue;
    if (auto s = gitconfig::checkSetOnce(key); !s) return platform::fail(withFailure(s.error(), setting->failure));
  }
  return {};
}

platform::Status execute(const Plan& plan) {
  if (auto s = checkWritable(plan); !s) return s;
  if (plan.identityFirst) {
    if (auto s = applyIdentity(plan); !s) return s;
  }
  for (const auto& file : plan.files) {
    if (auto s = applyFile(file); !s) return s;
  }
  if (!plan.identityFirst) return applyIdentity(plan);
  return {};
}

namespace {

// The mode a file ends with when `file` is written over one with `old`.
mode_t modeAfter(const FileChange& file, mode_t old) {
  mode_t wanted = file.exactMode ? file.mode : old;
  // A private key is never left readable by others, and always by its owner.
  if (file.kind == FileKind::kPrivateKey) wanted = (wanted & 0600) | 0400;
  return wanted & 07777;
}

bool settingChanges(const Setting& setting, const std::optional<std::string>& now) {
  switch (setting.action) {
    case Setting::Action::kSet:
      return now != setting.value;
    case Setting::Action::kUnset:
      return now.has_value();
    case Setting::Action::kKeep:
      break;
  }
  return false;
}

}  // namespace

bool changesSomething(const Plan& plan, const std::vector<FileState>& before, const Identity& identity) {
  if (settingChanges(plan.userName, identity.name) || settingChanges(plan.userEmail, identity.email)) return true;
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const FileChange& file = plan.files[i];
    // A state that was not read counts as a change: never a reason to skip.
    if (i >= before.size() || before[i].path != file.path) return true;
    const FileState& now = before[i];
    if (!file.content) {
      if (now.exists) return true;
      continue;
    }
    if (!now.exists || now.content != *file.content || modeAfter(file, now.mode) != (now.mode & 07777)) return true;
  }
  return false;
}

Identity identityAfter(const Plan& plan, const Identity& before) {
  auto after = [](const Setting& setting, const std::optional<std::string>& old) -> std::optional<std::string> {
    switch (setting.action) {
      case Setting::Action::kSet:
        return setting.value;
      case Setting::Action::kUnset:
        return std::nullopt;
      case Setting::Action::kKeep:
        break;
    }
    return old;
  };
  return Identity{.name = after(plan.userName, before.name), .email = after(plan.userEmail, before.email)};
}

}  // namespace change
