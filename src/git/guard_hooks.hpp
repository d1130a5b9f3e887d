// The hooks folder of guarded bindings (~/.config/tarn/git/hooks), which a
// guarded binding's file names as core.hooksPath. Its pre-commit and
// pre-push hooks exec `<tarn> git guard <hook>`, which checks the commit's
// author or the push's host and then runs the repository's own hook; every
// other hook git runs from a hooks folder runs the repository's own hook of
// the same name (in the user's own core.hooksPath folder when one is set
// outside the bindings, else <git common dir>/hooks/<name>), so that a guarded
// repository loses none of its hooks. push-to-checkout, proc-receive and
// fsmonitor-watchman are left out: git changes what it does when they exist.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gitconfig/binding_includes.hpp"
#include "platform/error.hpp"

namespace git {

// The hooks `tarn git guard` checks.
inline constexpr std::string_view kGuardedHooks[] = {"pre-commit", "pre-merge-commit", "pre-push"};

// Every hook the folder holds, the guarded ones first.
std::span<const std::string_view> guardHookNames();

// <bindings dir>/hooks
std::string guardHooksDir(const gitconfig::BindPaths& bindPaths);
// The path of each hook in the folder.
std::vector<std::string> guardHookFiles(const gitconfig::BindPaths& bindPaths);

// The script of a hook: the guarded ones exec `tarn` with an explicit path,
// and refuse (naming the path and the way past) when no tarn is there any
// more, rather than leave git with the shell's "not found".
// The repository's own hook is the one git would run without the binding:
// in the folder of the last core.hooksPath other than `hooksDir` (the
// user's own global one, say), else in <git common dir>/hooks.
std::string guardHookScript(std::string_view hook, const std::string& tarn, const std::string& hooksDir);

// Writes every hook (temporary file, flush, rename; mode 0755), so that the
// folder never lacks one. The caller holds the bindings lock.
platform::Status writeGuardHooks(const gitconfig::BindPaths& bindPaths, const std::string& tarn);

// Removes the folder's hooks and the folder, once no binding names it; what
// cannot be removed stays. The caller holds the bindings lock.
void removeGuardHooks(const gitconfig::BindPaths& bindPaths);

// What is wrong with the folder for a guard run by `tarn`: a hook missing,
// not executable, or not the script tarn writes (another tarn path);
// nothing when it is right.
std::optional<std::string> guardHooksProblem(const gitconfig::BindPaths& bindPaths, const std::string& tarn);

}  // namespace git
