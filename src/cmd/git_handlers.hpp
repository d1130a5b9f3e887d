// Handlers of the `tarn git` sub-tree, split over git_profile.cpp,
// git_bind.cpp, git_current.cpp, git_guard.cpp, git_sync.cpp, git_keys.cpp, git_backup.cpp and git_undo.cpp.
#pragma once

#include "cli/command.hpp"

namespace cmd {

int runGitProfileList(const cli::Invocation& inv);
int runGitProfileShow(const cli::Invocation& inv);
int runGitProfileSet(const cli::Invocation& inv);
int runGitProfileDelete(const cli::Invocation& inv);
// Takes a profile and either a directory or --remote, not both.
int runGitProfileBind(const cli::Invocation& inv);
int runGitProfileUnbind(const cli::Invocation& inv);
int runGitProfileBindings(const cli::Invocation& inv);
// Returns 1 when host, key or e-mail disagree with the profile.
int runGitProfileCurrent(const cli::Invocation& inv);
// Returns 1 on a refusal. Otherwise the repository's own hook replaces the process, so it returns
// only when there is none or it cannot be started.
int runGitGuard(const cli::Invocation& inv);
int runGitSyncPull(const cli::Invocation& inv);
int runGitSyncPush(const cli::Invocation& inv);
int runGitSyncStatus(const cli::Invocation& inv);
int runGitSshGenerate(const cli::Invocation& inv);
// Reads the token from a hidden prompt.
int runGitPatSet(const cli::Invocation& inv);
int runGitBackup(const cli::Invocation& inv);
int runGitRestore(const cli::Invocation& inv);
int runGitBackups(const cli::Invocation& inv);
int runGitUndo(const cli::Invocation& inv);

}  // namespace cmd
