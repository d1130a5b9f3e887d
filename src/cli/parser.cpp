/*
 * Takes one invocation from its raw words to an exit status. execute adds the built-in commands
 * first, so the search can reach them like other children. findCommand then walks down the tree,
 * taking command names out of the word list, and runCommand parses what remains against the
 * command reached. Parser errors go to stderr with status 1, while help and version text goes to
 * stdout with status 0.
 */
#include "cli/parser.hpp"

#include "cli/builtins.hpp"
#include "cli/flags.hpp"
#include "cli/help.hpp"
#include "cli/suggest.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace cli {

using platform::formatf;

bool ownsNextWord(const Command& cmd, std::string_view word) {
  if (word.find('=') != std::string_view::npos) return false;
  const Flag* flag = nullptr;
  if (platform::startsWith(word, "--")) {
    flag = cmd.findFlag(word.substr(2));
  } else if (word.size() == 2 && word[0] == '-') {
    for (const auto& f : cmd.flags)
      if (f.shorthand == word[1]) flag = &f;
  }
  // Unknown flags and clusters such as "-hv" leave flag null, so the word after them still counts
  // as a command word.
  return flag && flag->kind != FlagKind::kBool;
}

namespace {

// Prints a parser error the way every parser error is shown and returns the
// failing exit status.
int failWithUsage(const Command& cmd, const std::string& message) {
  platform::printErr("Error: " + message + "\n" + usageBlock(cmd) + "\n" + message + "\n");
  return 1;
}

std::optional<std::string> checkArgs(const Command& cmd, size_t count) {
  auto n = static_cast<long>(cmd.ruleCount);
  auto got = static_cast<long>(count);
  switch (cmd.rule) {
    case ArgRule::kExactly:
      if (got != n) return formatf("accepts %d arg(s), received %d", n, got);
      break;
    case ArgRule::kAtMost:
      if (got > n) return formatf("accepts at most %d arg(s), received %d", n, got);
      break;
    // kNone sets no limit: any count passes and ruleCount is ignored.
    case ArgRule::kNone:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::vector<size_t> commandWordIndices(const Command& cmd, const std::vector<std::string>& args) {
  std::vector<size_t> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (ownsNextWord(cmd, s)) {
      // Skips the flag's value even when it spells a command name. If the flag is the last word, i
      // just moves past the end and the loop stops.
      ++i;
    } else if (!s.empty() && s[0] != '-') {
      words.push_back(i);
    }
  }
  return words;
}

Found findCommand(Command& root, const std::vector<std::string>& args) {
  Found found{&root, args, std::nullopt};
  while (true) {
    // Computed afresh on every pass, because which flags take a value depends on the command
    // reached so far and the erase below shifts the indices.
    auto words = commandWordIndices(*found.command, found.args);
    if (words.empty()) break;
    Command* child = found.command->findChild(found.args[words[0]]);
    if (!child) break;
    found.args.erase(found.args.begin() + static_cast<long>(words[0]));
    found.command = child;
  }
  // A group (no handler of its own) takes no positional word: one left is a
  // mistyped sub-command, never something to skip over. Its children are
  // looked at only then, so a run that stops at a group makes none.
  if (!found.command->handler) {
    auto words = commandWordIndices(*found.command, found.args);
    if (!words.empty() && !found.command->children().empty()) {
      const std::string& typed = found.args[words[0]];
      found.error =
          formatf("unknown command %q for %q%s", typed, found.command->path(), suggestionText(*found.command, typed));
    }
  }
  return found;
}

int runCommand(Command& cmd, const std::vector<std::string>& args) {
  // The words reach the handler untouched here, so "--help" and the argument rule are not handled
  // by this function.
  if (cmd.disableFlagParsing) return cmd.handler ? cmd.handler(Invocation{cmd, args}) : 0;

  // Must come before parseFlags and before the lookup of "help" below, which relies on that flag
  // being present.
  addDefaultFlags(cmd);
  auto positional = parseFlags(cmd, args);
  if (!positional) return failWithUsage(cmd, positional.error().message);

  // Answered before checkArgs, so asking for help works with a missing or surplus argument.
  if (cmd.findFlag("help")->boolValue) {
    platform::printOut(helpText(cmd));
    return 0;
  }
  // With an empty cmd.version the flag has no effect and the run continues.
  if (const Flag* version = cmd.findFlag("version"); version && version->boolValue && !cmd.version.empty()) {
    platform::printOut(cmd.name() + " version " + cmd.version + "\n");
    return 0;
  }
  if (!cmd.handler) {
    platform::printOut(helpText(cmd));
    return 0;
  }
  if (auto violation = checkArgs(cmd, positional->size())) return failWithUsage(cmd, *violation);
  return cmd.handler(Invocation{cmd, std::move(*positional)});
}

int execute(Command& root, const std::vector<std::string>& args) {
  installBuiltins(root, args);
  Found found = findCommand(root, args);
  if (found.error) {
    const std::string& message = *found.error;
    platform::printErr("Error: " + message + "\n" + formatf("Run '%v --help' for usage.\n", found.command->path()) +
                       message + "\n");
    return 1;
  }
  return runCommand(*found.command, found.args);
}

}  // namespace cli
