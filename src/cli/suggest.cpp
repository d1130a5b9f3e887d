/*
 * Picks and formats likely names for a mistyped command word, using editDistance for typing slips
 * and a prefix test for words cut short.
 */
#include "cli/suggest.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace cli {

int editDistance(std::string_view a, std::string_view b, bool ignoreCase) {
  std::string s(a), t(b);
  if (ignoreCase) {
    s = platform::toLower(s);
    t = platform::toLower(t);
  }
  // Two rows are enough: prev[j] holds the cost of turning the first i - 1 bytes of s into the
  // first j bytes of t.
  std::vector<int> prev(t.size() + 1), cur(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= s.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= t.size(); ++j) {
      int substitute = prev[j - 1] + (s[i - 1] == t[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitute});
    }
    std::swap(prev, cur);
  }
  // The last swap left the finished row in prev. For an empty s it is still the initial row,
  // giving t.size().
  return prev[t.size()];
}

std::vector<std::string> suggestionsFor(const Command& cmd, std::string_view typed) {
  constexpr int kMaxDistance = 2;
  std::vector<std::string> found;
  std::string lowered = platform::toLower(typed);
  for (const auto& child : cmd.children()) {
    if (!child->isListed()) continue;
    std::string name = child->name();
    // An empty typed word is a prefix of every name, so it matches every listed child.
    if (editDistance(typed, name, true) <= kMaxDistance || platform::startsWith(platform::toLower(name), lowered))
      found.push_back(name);
  }
  return found;
}

std::string suggestionText(const Command& cmd, std::string_view typed) {
  auto found = suggestionsFor(cmd, typed);
  if (found.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& name : found) out += "\t" + name + "\n";
  return out;
}

}  // namespace cli
