// A help or usage text of the command tree: either a view of text that lives
// for the whole run (the message catalogue's) or a string of its own, made at
// run time ("help for " + a name, say). The part of the tree a run walks is
// built at every start, so the catalogue's texts are viewed there, never
// copied.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace cli {

class HelpText {
 public:
  HelpText() = default;
  HelpText(std::string text) : owned_(std::move(text)) {}  // NOLINT: implicit on purpose
  HelpText(const char* text) : owned_(text) {}             // NOLINT: implicit on purpose

  // A text that outlives every command (static storage), viewed in place.
  static HelpText fixed(std::string_view text) {
    HelpText t;
    t.fixed_ = text;
    t.isFixed_ = true;
    return t;
  }

  std::string_view view() const { return isFixed_ ? fixed_ : std::string_view(owned_); }
  std::string str() const { return std::string(view()); }
  bool empty() const { return view().empty(); }

 private:
  std::string owned_;
  std::string_view fixed_;
  bool isFixed_ = false;
};

}  // namespace cli
