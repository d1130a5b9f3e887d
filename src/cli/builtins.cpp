#include "cli/builtins.hpp"

#include "cli/completion.hpp"
#include "cli/flags.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "platform/format.hpp"

namespace cli {

namespace {

// "tarn help [command]": help of the named command on stdout; words that name
// no command get a note and the root's usage on stderr.
int runHelp(const Invocation& inv) {
  // Handlers see their command read-only; the tree itself is not const.
  Command& root = const_cast<Command&>(inv.command).root();
  // Walks the words down the tree as a command line would, so "help remote add" describes the
  // nested command.
  Found found = findCommand(root, inv.args);
  if (found.error) {
    std::string topics = "[";
    for (size_t i = 0; i < inv.args.size(); ++i) topics += (i ? " " : "") + platform::backquote(inv.args[i]);
    topics += "]";
    addDefaultFlags(root);
    platform::printErr("Unknown help topic " + topics + "\n" + usageBlock(root));
    return 0;
  }
  // Default flags are added late, so the command needs them before its help text is built.
  addDefaultFlags(*found.command);
  platform::printOut(helpText(*found.command));
  return 0;
}

// One handler serves the four shells: the name of the command it runs as, such as "zsh", selects
// the script.
int runCompletionScript(const Invocation& inv) {
  bool descriptions = !inv.boolFlag("no-descriptions");
  platform::printOut(completionScript(inv.command.name(), inv.command.root().name(), descriptions));
  return 0;
}

// The ChildMaker of "completion": one command per shell.
void addScriptCommands(Command& completion) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    auto& script =
        completion.addChild(makeCommand(shell, platform::formatf("Generate the autocompletion script for %s", shell),
                                        "", ArgRule::kNone, 0, runCompletionScript));
    script.addFlag({.name = "no-descriptions", .kind = FlagKind::kBool, .usage = "disable completion descriptions"});
  }
}

// The ChildMaker of the built-ins: help and completion, unless the root has
// its own by those names.
void addHelpAndCompletion(Command& root) {
  if (!root.findChild("help")) {
    root.addChild(makeCommand("help [command]", "Help about any command",
                              "Help provides help for any command in the application.\nSimply type " + root.name() +
                                  " help [path to command] for full details.",
                              ArgRule::kNone, 0, runHelp));
  }
  if (!root.findChild("completion")) {
    auto& completion =
        root.addChild(makeCommand("completion", "Generate the autocompletion script for the specified shell"));
    completion.makeChildrenLater(addScriptCommands);
  }
}

// The same and the hidden completion request command.
void addBuiltinsAndRequest(Command& root) {
  addHelpAndCompletion(root);
  if (!root.findChild(kCompleteRequest)) {
    auto& request = root.addChild(makeCommand(std::string(kCompleteRequest), "Answer a shell completion request", "",
                                              ArgRule::kNone, 0, runCompletionRequest));
    request.hidden = true;
    request.disableFlagParsing = true;
  }
}

}  // namespace

void installBuiltins(Command& root, const std::vector<std::string>& args) {
  bool request = !args.empty() && args[0] == kCompleteRequest;
  root.makeChildrenLater(request ? addBuiltinsAndRequest : addHelpAndCompletion);
}

}  // namespace cli
