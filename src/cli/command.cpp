#include "cli/command.hpp"

namespace cli {

void Command::makePendingChildren() const {
  // A maker's own calls (addChild, findChild) see the children made so far.
  if (making_ || pendingMakers_.empty()) return;
  making_ = true;
  // A maker is only ever given through a non-const command (makeChildrenLater),
  // so the object itself is not const and the const view may be set aside.
  // Indexed: a maker may give another, which then runs in turn.
  for (size_t i = 0; i < pendingMakers_.size(); ++i) pendingMakers_[i](const_cast<Command&>(*this));
  pendingMakers_.clear();
  making_ = false;
}

std::vector<std::unique_ptr<Command>>& Command::children() {
  makePendingChildren();
  return children_;
}

const std::vector<std::unique_ptr<Command>>& Command::children() const {
  makePendingChildren();
  return children_;
}

// Children added by hand before are there already: they stay first.
void Command::makeChildrenLater(ChildMaker maker) { pendingMakers_.push_back(maker); }

Command& Command::addChild(std::unique_ptr<Command> child) {
  child->parent = this;
  auto& all = children();
  all.push_back(std::move(child));
  return *all.back();
}

// Returns the command so that calls can be chained. Flags are stored by value, so adding one can
// invalidate pointers obtained from findFlag or findShorthand.
Command& Command::addFlag(Flag flag) {
  if (flag.kind == FlagKind::kString) flag.stringValue = flag.defaultValue;
  flags.push_back(std::move(flag));
  return *this;
}

std::string Command::name() const {
  // With no space, find gives npos and substr keeps the whole string.
  auto space = use.find(' ');
  return use.substr(0, space);
}

std::string Command::path() const { return parent ? parent->path() + " " + name() : name(); }

const Flag* Command::findFlag(std::string_view longName) const {
  for (const auto& f : flags)
    if (f.name == longName) return &f;
  return nullptr;
}

Flag* Command::findFlag(std::string_view longName) {
  for (auto& f : flags)
    if (f.name == longName) return &f;
  return nullptr;
}

Flag* Command::findShorthand(char shorthand) {
  // 0 marks a flag without shorthand; unguarded, it would match the first such flag.
  if (shorthand == 0) return nullptr;
  for (auto& f : flags)
    if (f.shorthand == shorthand) return &f;
  return nullptr;
}

Command& Command::root() { return parent ? parent->root() : *this; }
const Command& Command::root() const { return parent ? parent->root() : *this; }

bool Command::isListed() const {
  if (hidden) return false;
  if (parent && name() == "help") return false;
  return handler != nullptr || hasListedChildren();
}

bool Command::hasListedChildren() const {
  for (const auto& c : children())
    if (c->isListed()) return true;
  return false;
}

Command* Command::findChild(std::string_view childName) const {
  for (const auto& c : children())
    if (c->name() == childName) return c.get();
  return nullptr;
}

std::unique_ptr<Command> makeCommand(std::string use, HelpText shortHelp, HelpText longHelp, ArgRule rule,
                                     int ruleCount, Handler handler) {
  auto c = std::make_unique<Command>();
  c->use = std::move(use);
  c->shortHelp = std::move(shortHelp);
  c->longHelp = std::move(longHelp);
  c->rule = rule;
  c->ruleCount = ruleCount;
  c->handler = handler;
  return c;
}

// An undeclared flag reads as an empty string.
std::string Invocation::stringFlag(std::string_view flagName) const {
  const Flag* f = command.findFlag(flagName);
  return f ? f->stringValue : std::string();
}

std::vector<std::string> Invocation::listFlag(std::string_view flagName) const {
  const Flag* f = command.findFlag(flagName);
  return f ? f->listValue : std::vector<std::string>();
}

bool Invocation::boolFlag(std::string_view flagName) const {
  const Flag* f = command.findFlag(flagName);
  return f && f->boolValue;
}

}  // namespace cli
