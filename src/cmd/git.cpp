#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"

namespace cmd {
namespace {

using cli::ArgRule;
using cli::CommandEntry;
using cli::FlagEntry;
using cli::FlagKind;

constexpr FlagEntry kBindFlags[] = {
    {.name = "provider", .shorthand = 'p', .kind = FlagKind::kString, .usageKey = "git.profile.bind.flag.provider"},
    {.name = "sign", .usageKey = "git.profile.bind.flag.sign"},
    {.name = "remote", .kind = FlagKind::kString, .usageKey = "git.profile.bind.flag.remote"},
    {.name = "guard", .usageKey = "git.profile.bind.flag.guard"},
};

constexpr FlagEntry kUnbindFlags[] = {
    {.name = "remote", .kind = FlagKind::kString, .usageKey = "git.profile.unbind.flag.remote"},
};

// For the commands that change the SSH and git setup.
constexpr FlagEntry kDryRunFlags[] = {
    {.name = "dry-run", .kind = FlagKind::kBool, .usageKey = "git.dry_run.flag"},
};

constexpr CommandEntry kProfileCommands[] = {
    {.use = "list", .shortKey = "git.profile.list.short", .handler = runGitProfileList, .flags = kJsonFlags},
    {.use = "set <profile>",
     .shortKey = "git.profile.set.short",
     .longKey = "git.profile.set.long",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitProfileSet,
     .flags = kDryRunFlags},
    {.use = "delete <profile>",
     .shortKey = "git.profile.delete.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitProfileDelete},
    {.use = "bind <profile> [dir]",
     .shortKey = "git.profile.bind.short",
     .longKey = "git.profile.bind.long",
     .rule = ArgRule::kAtMost,
     .count = 2,
     .handler = runGitProfileBind,
     .flags = kBindFlags},
    {.use = "unbind [dir]",
     .shortKey = "git.profile.unbind.short",
     .rule = ArgRule::kAtMost,
     .count = 1,
     .handler = runGitProfileUnbind,
     .flags = kUnbindFlags},
    {.use = "bindings",
     .shortKey = "git.profile.bindings.short",
     .handler = runGitProfileBindings,
     .flags = kJsonFlags},
    {.use = "current",
     .shortKey = "git.profile.current.short",
     .longKey = "git.profile.current.long",
     .rule = ArgRule::kExactly,
     .count = 0,
     .handler = runGitProfileCurrent,
     .flags = kJsonFlags},
};

constexpr FlagEntry kPushFlags[] = {
    {.name = "provider", .shorthand = 'p', .kind = FlagKind::kStringList, .usageKey = "git.sync.push.flag.provider"},
};

constexpr CommandEntry kSyncCommands[] = {
    {.use = "pull <profile>",
     .shortKey = "git.sync.pull.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitSyncPull,
     .flags = kDryRunFlags},
    {.use = "push <profile>",
     .shortKey = "git.sync.push.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitSyncPush,
     .flags = kPushFlags},
    {.use = "status <profile>",
     .shortKey = "git.sync.status.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitSyncStatus,
     .flags = kJsonFlags},
};

constexpr FlagEntry kGenerateFlags[] = {
    {.name = "type",
     .shorthand = 't',
     .kind = FlagKind::kString,
     .defaultValue = "ed25519",
     .usageKey = "git.ssh.generate.flag.type"},
};

constexpr CommandEntry kSshCommands[] = {
    {.use = "generate <profile> <provider>",
     .shortKey = "git.ssh.generate.short",
     .longKey = "git.ssh.generate.long",
     .rule = ArgRule::kExactly,
     .count = 2,
     .handler = runGitSshGenerate,
     .flags = kGenerateFlags},
};

constexpr CommandEntry kPatCommands[] = {
    {.use = "set <profile> <provider>",
     .shortKey = "git.pat.set.short",
     .rule = ArgRule::kExactly,
     .count = 2,
     .handler = runGitPatSet},
};

constexpr CommandEntry kGitCommands[] = {
    {.use = "profile", .shortKey = "git.profile.short", .children = kProfileCommands},
    {.use = "sync", .shortKey = "git.sync.short", .children = kSyncCommands},
    {.use = "ssh", .shortKey = "git.ssh.short", .children = kSshCommands},
    {.use = "pat", .shortKey = "git.pat.short", .children = kPatCommands},
    {.use = "backup [profile]",
     .shortKey = "git.backup.short",
     .longKey = "git.backup.long",
     .rule = ArgRule::kAtMost,
     .count = 1,
     .handler = runGitBackup},
    {.use = "restore [profile]",
     .shortKey = "git.restore.short",
     .longKey = "git.restore.long",
     .rule = ArgRule::kAtMost,
     .count = 1,
     .handler = runGitRestore,
     .flags = kDryRunFlags},
    // Run by the hooks of guarded bindings, with the hook's own arguments.
    {.use = "guard <hook> [args...]",
     .shortKey = "git.guard.short",
     .handler = runGitGuard,
     .hidden = true,
     .disableFlagParsing = true},
    {.use = "undo",
     .shortKey = "git.undo.short",
     .longKey = "git.undo.long",
     .rule = ArgRule::kExactly,
     .count = 0,
     .handler = runGitUndo},
};

}  // namespace

constinit const cli::CommandEntry kGitCommand{
    .use = "git", .shortKey = "git.short", .longKey = "git.long", .children = kGitCommands};

}  // namespace cmd
