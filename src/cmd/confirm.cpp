/*
 * Asks yes/no questions and judges the replies by two rules: askYesNo wants the entire trimmed
 * line to be a yes and tells a failed read from a no, while askYesDefaultNo looks at the first
 * word and turns a missing line into a no.
 */
#include "cmd/confirm.hpp"

#include "cmd/report.hpp"
#include "platform/format.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"

namespace cmd {

bool isYes(std::string_view reply) {
  std::string answer = platform::toLower(platform::trimUnicodeSpace(reply));
  return answer == "yes" || answer == "y";
}

bool firstWordIsY(std::string_view reply) {
  // "y please" is a yes here but not in isYes; "yes" is the reverse.
  auto words = platform::unicodeFields(reply);
  return !words.empty() && (words[0] == "y" || words[0] == "Y");
}

bool answeredYes(const cli::Invocation& inv) { return inv.boolFlag("yes"); }

std::optional<bool> askYesNo(std::string_view prompt, bool answeredYes) {
  if (answeredYes) return true;
  platform::printOut(prompt);
  auto answer = platform::terminal::readLine();
  if (!answer) {
    fail("git.read_input_failed", answer.error());
    return std::nullopt;
  }
  return isYes(*answer);
}

bool askYesDefaultNo(std::string_view prompt, bool answeredYes) {
  if (answeredYes) return true;
  platform::printOut(prompt);
  auto line = platform::terminal::readLineOrEnd();
  return firstWordIsY(line ? *line : std::string());
}

}  // namespace cmd
