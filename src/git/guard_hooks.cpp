/*
 * Generates the shell scripts of the guard's hooks folder, installs and removes them, and checks
 * that they are still in place. guardHookScript is the single source of their text:
 * writeGuardHooks rewrites a file that differs from it, and guardHooksProblem reports one that
 * does. A change to the script's wording therefore makes folders written earlier count as wrong
 * until they are written again.
 */
#include "git/guard_hooks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace git {

namespace {

// Writing, removing and checking all walk this list. A name taken out of it leaves its script
// behind in existing folders, where removeGuardHooks no longer finds it and rmdir then fails on a
// folder that is not empty.
constexpr std::string_view kHookNames[] = {
    "pre-commit",
    "pre-merge-commit",
    "pre-push",
    "applypatch-msg",
    "pre-applypatch",
    "post-applypatch",
    "prepare-commit-msg",
    "commit-msg",
    "post-commit",
    "pre-rebase",
    "post-checkout",
    "post-merge",
    "pre-receive",
    "update",
    "post-receive",
    "post-update",
    "reference-transaction",
    "pre-auto-gc",
    "post-rewrite",
    "sendemail-validate",
    "post-index-change",
    "p4-changelist",
    "p4-prepare-changelist",
    "p4-post-changelist",
    "p4-pre-submit",
};

bool guarded(std::string_view hook) {
  return std::find(std::begin(kGuardedHooks), std::end(kGuardedHooks), hook) != std::end(kGuardedHooks);
}

}  // namespace

std::span<const std::string_view> guardHookNames() { return kHookNames; }

std::string guardHooksDir(const gitconfig::BindPaths& bp) { return platform::fs::join(bp.dir, "hooks"); }

std::vector<std::string> guardHookFiles(const gitconfig::BindPaths& bp) {
  std::vector<std::string> files;
  for (auto name : kHookNames) files.push_back(platform::fs::join(guardHooksDir(bp), std::string(name)));
  return files;
}

std::string guardHookScript(std::string_view hook, const std::string& tarn, const std::string& hooksDir) {
  const std::string name(hook);
  if (guarded(hook)) {
    // The script is the same whoever binds: both languages, chosen by LANG
    // as tarn chooses.
    const i18n::Key missing = "git.guard.tarn_missing";
    const std::string quoted = platform::shellQuote(tarn);
    // The whole message is quoted as an argument of printf's fixed '%s\n' format, so a '%' or a
    // quote in tarn's path prints as it is.
    auto say = [&](std::string_view form) {
      return "printf '%s\\n' " + platform::shellQuote(platform::formatf(std::string(form), tarn)) + " >&2";
    };
    // Exit status 1 makes git abort the commit or push when tarn is gone. exec replaces the shell,
    // so tarn's own exit status becomes the hook's.
    return "#!/bin/sh\n"
           "# Written by tarn for guarded bindings: tarn checks, then runs the repository's own " +
           name + " hook.\nif [ ! -x " + quoted + " ]; then\n  case \"$LANG\" in\n  ko*) " +
           say(i18n::textView(missing, "ko")) + " ;;\n  *) " + say(i18n::textView(missing, "en")) +
           " ;;\n  esac\n  exit 1\nfi\nexec " + quoted + " git guard " + name + " \"$@\"\n";
  }
  // The loop reads from a here-document, not a pipe, so it runs in this shell and dir survives it.
  // With core.hooksPath values /home/u/hooks and then hooksDir, the second is skipped and dir
  // stays /home/u/hooks; skipping it also keeps the script from running itself. When the
  // repository has no such hook the last `if` ends with status 0 and git goes on.
  return "#!/bin/sh\n"
         "# Written by tarn for guarded bindings: runs the repository's own " +
         name +
         " hook.\n"
         "dir=\n"
         "while IFS= read -r d; do [ -z \"$d\" ] || [ \"$d\" = " +
         platform::shellQuote(hooksDir) +
         " ] || dir=$d; done <<EOF\n"
         "$(git config --type=path --get-all core.hooksPath)\n"
         "EOF\n"
         "if [ -z \"$dir\" ]; then dir=$(git rev-parse --path-format=absolute --git-common-dir)/hooks || exit 1; fi\n"
         "if [ -x \"$dir/" +
         name + "\" ]; then exec \"$dir/" + name + "\" \"$@\"; fi\n";
}

platform::Status writeGuardHooks(const gitconfig::BindPaths& bp, const std::string& tarn) {
  const std::string dir = guardHooksDir(bp);
  if (auto s = platform::fs::mkdirAll(dir, 0700); !s) return platform::fail(s.error().wrap("failed to create " + dir));
  for (auto name : kHookNames) {
    const std::string path = platform::fs::join(dir, std::string(name));
    auto current = platform::fs::readFileIfExists(path);
    const std::string want = guardHookScript(name, tarn, dir);
    // A file that could not be read counts as different and is replaced.
    if (current && *current && **current == want) continue;
    if (auto s = platform::fs::replaceFileWithMode(path, want, 0755); !s)
      return platform::fail(s.error().wrap("failed to write the guard's hooks"));
  }
  return {};
}

// rmdir removes only an empty folder, so one that holds a file of another name stays.
void removeGuardHooks(const gitconfig::BindPaths& bp) {
  for (const auto& path : guardHookFiles(bp)) {
    if (platform::fs::exists(path)) (void)platform::fs::removeFile(path);
  }
  (void)::rmdir(guardHooksDir(bp).c_str());
}

// Stops at the first problem, in the order of kHookNames. The text is compared byte for byte, so
// an edit by hand is reported in the same words as another tarn path.
std::optional<std::string> guardHooksProblem(const gitconfig::BindPaths& bp, const std::string& tarn) {
  for (auto name : kHookNames) {
    const std::string path = platform::fs::join(guardHooksDir(bp), std::string(name));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return platform::formatf("%s is missing", path);
    if ((st.st_mode & 0100) == 0) return platform::formatf("%s is not executable", path);
    auto content = platform::fs::readFile(path);
    if (!content) return content.error().message;
    if (*content != guardHookScript(name, tarn, guardHooksDir(bp)))
      return platform::formatf("%s does not run %s", path, tarn);
  }
  return std::nullopt;
}

}  // namespace git
