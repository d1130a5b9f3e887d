/*
 * Declares the command tree of `tarn git` as constant tables; the work is done by the handlers
 * named in them. The tree is built from the leaves up: completion kinds and flags first, then the
 * subcommands that point to them, then kGitCommands, and kGitCommand as the root. An entry has
 * either children, which makes it a group, or a handler. Since tables refer to each other by name,
 * each one has to stand above its first use.
 */
#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"

namespace cmd {
namespace {

using cli::ArgRule;
using cli::CommandEntry;
using cli::FlagEntry;
using cli::FlagKind;

// The order is that of the arguments: index 0 completes the profile, index 1 the directory.
constexpr cli::Complete kBindArgs[] = {cli::Complete::kProfile, cli::Complete::kDirectory};
constexpr cli::Complete kDirectoryArg[] = {cli::Complete::kDirectory};
// Offers the backups that Vault already lists. For `backup` that is a name to save under again; a
// new name has to be typed out.
constexpr cli::Complete kBackupArg[] = {cli::Complete::kBackup};

// Completing --provider needs the profile earlier on the line, because completionNames lists the
// providers of argsSoFar[0] and offers nothing without it. sign and guard give no kind and take
// FlagEntry's default.
constexpr FlagEntry kBindFlags[] = {
    {.name = "provider",
     .shorthand = 'p',
     .kind = FlagKind::kString,
     .usageKey = "git.profile.bind.flag.provider",
     .complete = cli::Complete::kProvider},
    {.name = "sign", .usageKey = "git.profile.bind.flag.sign"},
    {.name = "remote", .kind = FlagKind::kString, .usageKey = "git.profile.bind.flag.remote"},
    {.name = "guard", .usageKey = "git.profile.bind.flag.guard"},
};

constexpr FlagEntry kUnbindFlags[] = {
    {.name = "remote", .kind = FlagKind::kString, .usageKey = "git.profile.unbind.flag.remote"},
};

// For the commands that change the SSH and git setup.
constexpr FlagEntry kDryRunFlag{.name = "dry-run", .kind = FlagKind::kBool, .usageKey = "git.dry_run.flag"};
// Built from the shared kDryRunFlag, so the flag keeps one spelling in kRestoreFlags too;
// runGitRestore looks it up as "dry-run", and a new name here needs the same change there.
constexpr FlagEntry kDryRunFlags[] = {kDryRunFlag};
constexpr FlagEntry kRestoreFlags[] = {kDryRunFlag, kYesFlag};
// An entry points to a single flag array, so a command that mixes shared and own flags needs an
// array of its own. json is written out here to carry its own help key.
constexpr FlagEntry kUndoFlags[] = {
    kYesFlag,
    {.name = "list", .kind = FlagKind::kBool, .usageKey = "git.undo.flag.list"},
    {.name = "json", .kind = FlagKind::kBool, .usageKey = "git.undo.flag.json"},
};

// With kExactly a handler can index its arguments directly. With kAtMost it must test first: count
// 2 lets `bind` through with none, one or two arguments, and `unbind` may come without a
// directory. `list` and `bindings` leave the rule to CommandEntry's default, while `current`
// demands zero arguments.
constexpr CommandEntry kProfileCommands[] = {
    {.use = "list", .shortKey = "git.profile.list.short", .handler = runGitProfileList, .flags = kJsonFlags},
    {.use = "show <profile>",
     .shortKey = "git.profile.show.short",
     .longKey = "git.profile.show.long",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitProfileShow,
     .flags = kJsonFlags,
     .args = kProfileArg},
    {.use = "set <profile>",
     .shortKey = "git.profile.set.short",
     .longKey = "git.profile.set.long",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitProfileSet,
     .flags = kDryRunFlags,
     .args = kProfileArg},
    {.use = "delete <profile>",
     .shortKey = "git.profile.delete.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitProfileDelete,
     .flags = kYesFlags,
     .args = kProfileArg},
    {.use = "bind <profile> [dir]",
     .shortKey = "git.profile.bind.short",
     .longKey = "git.profile.bind.long",
     .rule = ArgRule::kAtMost,
     .count = 2,
     .handler = runGitProfileBind,
     .flags = kBindFlags,
     .args = kBindArgs},
    {.use = "unbind [dir]",
     .shortKey = "git.profile.unbind.short",
     .rule = ArgRule::kAtMost,
     .count = 1,
     .handler = runGitProfileUnbind,
     .flags = kUnbindFlags,
     .args = kDirectoryArg},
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

// A string list, so that one push can name several providers; the --provider of `bind` is a plain
// string and names one.
constexpr FlagEntry kPushFlags[] = {
    {.name = "provider",
     .shorthand = 'p',
     .kind = FlagKind::kStringList,
     .usageKey = "git.sync.push.flag.provider",
     .complete = cli::Complete::kProvider},
};

// `pull` has the dry run and `push` the choice of providers; neither flag is known to the other
// command.
constexpr CommandEntry kSyncCommands[] = {
    {.use = "pull <profile>",
     .shortKey = "git.sync.pull.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitSyncPull,
     .flags = kDryRunFlags,
     .args = kProfileArg},
    {.use = "push <profile>",
     .shortKey = "git.sync.push.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitSyncPush,
     .flags = kPushFlags,
     .args = kProfileArg},
    {.use = "status <profile>",
     .shortKey = "git.sync.status.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = runGitSyncStatus,
     .flags = kJsonFlags,
     .args = kProfileArg},
};

// The default lives in this table: without --type the flag's value is "ed25519".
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
     .flags = kGenerateFlags,
     .args = kProfileProviderArgs},
};

// Two arguments and no flags: whatever else the handler needs to store must reach it by another
// way than the command line.
constexpr CommandEntry kPatCommands[] = {
    {.use = "set <profile> <provider>",
     .shortKey = "git.pat.set.short",
     .rule = ArgRule::kExactly,
     .count = 2,
     .handler = runGitPatSet,
     .args = kProfileProviderArgs},
};

// `backup` and `restore` may come without a name, and their handlers then use "default". `guard`
// has flag parsing off so that hook arguments that begin with a dash reach runGitGuard as they are
// and are not refused as unknown flags; it sets no argument rule of its own.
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
     .handler = runGitBackup,
     .args = kBackupArg},
    {.use = "restore [profile]",
     .shortKey = "git.restore.short",
     .longKey = "git.restore.long",
     .rule = ArgRule::kAtMost,
     .count = 1,
     .handler = runGitRestore,
     .flags = kRestoreFlags,
     .args = kBackupArg},
    {.use = "backups",
     .shortKey = "git.backups.short",
     .longKey = "git.backups.long",
     .rule = ArgRule::kExactly,
     .count = 0,
     .handler = runGitBackups,
     .flags = kJsonFlags},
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
     .handler = runGitUndo,
     .flags = kUndoFlags},
};

}  // namespace

// A const at namespace scope is private to its source file unless it was declared extern before,
// so an included header has to declare this one. constinit makes the build fail if the entry would
// need code to run at start-up.
constinit const cli::CommandEntry kGitCommand{
    .use = "git", .shortKey = "git.short", .longKey = "git.long", .children = kGitCommands};

}  // namespace cmd
