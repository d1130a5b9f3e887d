#include "cli/completion.hpp"

#include <algorithm>

#include "cli/flags.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace cli {

namespace {

std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// Cuts the description at its first line, because a newline would start another candidate in the
// reply.
std::string candidate(std::string_view value, std::string_view description) {
  std::string line(value);
  if (!description.empty()) line += "\t" + firstLine(description);
  return line;
}

std::vector<std::string> childCandidates(const Command& cmd) {
  std::vector<std::string> out;
  for (const Command* child : listedChildren(cmd)) out.push_back(candidate(child->name(), child->shortHelp.view()));
  return out;
}

std::vector<std::string> flagCandidates(const Command& cmd, std::string_view current) {
  std::vector<const Flag*> sorted;
  for (const auto& f : cmd.flags) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::string> out;
  bool wantsShort = !platform::startsWith(current, "--");
  for (const Flag* f : sorted) {
    out.push_back(candidate("--" + f->name, f->usage.view()));
    if (wantsShort && f->shorthand) out.push_back(candidate(std::string("-") + f->shorthand, f->usage.view()));
  }
  return out;
}

std::vector<std::string> positionalWords(const Command& cmd, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (size_t i : commandWordIndices(cmd, args)) words.push_back(args[i]);
  // Words after "--" are positional too.
  auto dash = std::find(args.begin(), args.end(), "--");
  if (dash != args.end()) words.insert(words.end(), dash + 1, args.end());
  return words;
}

// The flag that the word names, when it is one of cmd's ("--provider", "-p").
const Flag* flagNamed(const Command& cmd, std::string_view word) {
  if (platform::startsWith(word, "--")) return cmd.findFlag(word.substr(2));
  if (word.size() == 2 && word[0] == '-')
    for (const auto& f : cmd.flags)
      if (f.shorthand == word[1]) return &f;
  return nullptr;
}

struct Candidates {
  std::vector<std::string> lines;
  Complete shellKind = Complete::kNothing;  // a path the shell completes itself
};

Candidates ofKind(const Command& root, Complete kind, const std::vector<std::string>& argsSoFar) {
  if (kind == Complete::kDirectory || kind == Complete::kFile) return {{}, kind};
  if (kind == Complete::kNothing || !root.listNames) return {};
  return {root.listNames(kind, argsSoFar)};
}

Candidates candidatesFor(Command& root, const std::vector<std::string>& before, std::string_view current) {
  Found found = findCommand(root, before);
  if (found.error) return {};
  const Command& cmd = *found.command;
  bool flagsEnded = std::find(found.args.begin(), found.args.end(), "--") != found.args.end();

  if (!flagsEnded && !found.args.empty() && ownsNextWord(cmd, found.args.back())) {
    const Flag* flag = flagNamed(cmd, found.args.back());
    found.args.pop_back();
    return ofKind(root, flag ? flag->complete : Complete::kNothing, positionalWords(cmd, found.args));
  }
  if (!flagsEnded && platform::startsWith(current, "-")) return {flagCandidates(cmd, current)};

  auto positional = positionalWords(cmd, found.args);
  if (cmd.parent && !cmd.parent->parent && cmd.name() == "help") {
    // "tarn help <path>": the path of a command.
    Found target = findCommand(root, positional);
    if (target.error || !commandWordIndices(*target.command, target.args).empty()) return {};
    return {childCandidates(*target.command)};
  }
  if (!cmd.children().empty()) return {positional.empty() ? childCandidates(cmd) : std::vector<std::string>{}};
  if (positional.size() < cmd.argKinds.size()) return ofKind(root, cmd.argKinds[positional.size()], positional);
  return {};
}

}  // namespace

std::vector<std::string> completeWords(Command& root, const std::vector<std::string>& words) {
  addDefaultFlagsToTree(root);
  std::string current = words.empty() ? std::string() : words.back();
  std::vector<std::string> before(words.begin(), words.empty() ? words.end() : words.end() - 1);
  Candidates found = candidatesFor(root, before, current);
  if (found.shellKind == Complete::kDirectory) return {std::string(kShellDirectories)};
  if (found.shellKind == Complete::kFile) return {std::string(kShellFiles)};
  std::vector<std::string> matching;
  for (auto& line : found.lines) {
    // A name that would be a flag, or no word at all, is never offered.
    if (line.empty() || line[0] == '\t' || (line[0] == '-' && !platform::startsWith(current, "-"))) continue;
    if (platform::startsWith(line, current)) matching.push_back(std::move(line));
  }
  return matching;
}

// Having no candidates is not an error: it prints nothing and returns 0.
int runCompletionRequest(const Invocation& inv) {
  // Handlers see their command read-only; the tree itself is not const.
  Command& root = const_cast<Command&>(inv.command).root();
  std::string out;
  for (const auto& line : completeWords(root, inv.args)) out += line + "\n";
  platform::printOut(out);
  return 0;
}

}  // namespace cli
