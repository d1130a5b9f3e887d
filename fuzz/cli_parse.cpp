// The command-line parser over the real command tree with every handler
// replaced by one that does nothing: any argument list gets an answer (help,
// usage, an error, a handler call), never a crash. The words are the input
// split at NUL bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"

namespace {

int doNothing(const cli::Invocation&) { return 0; }
std::vector<std::string> someNames(cli::Complete, const std::vector<std::string>&) { return {"web", "db\tdatabase"}; }

void stubHandlers(cli::Command& c) {
  if (c.handler) c.handler = doNothing;
  if (c.listNames) c.listNames = someNames;  // names without Vault or a file
  for (auto& child : c.children()) stubHandlers(*child);
}

// The tree as cmd::execute builds it, handlers stubbed.
std::unique_ptr<cli::Command> makeTree() {
  auto root = cmd::newRootCommand();
  stubHandlers(*root);
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  i18n::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(word));
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(std::move(word));
  auto root = makeTree();
  (void)cli::execute(*root, args);
  return 0;
}
