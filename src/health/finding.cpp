/*
 * Turns verdicts, spans of time, permission bits and program messages into the short texts that
 * findings are made of; the functions share no state.
 */
#include "health/finding.hpp"

namespace health {

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kWarn:
      return "warn";
    case Verdict::kFail:
      return "fail";
    case Verdict::kSkip:
      return "skip";
  }
  // A value outside the enumeration reads as a failure, not as ok.
  return "fail";
}

std::string duration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // 7384 seconds leave 184 after two whole hours, so the text is "2h 3m"; the odd seconds are
  // dropped.
  const int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
  if (days > 0) return platform::formatf("%dd %dh", days, hours);
  if (hours > 0) return platform::formatf("%dh %dm", hours, minutes);
  if (minutes > 0) return platform::formatf("%dm", minutes);
  return platform::formatf("%ds", seconds);
}

std::string modeText(unsigned mode) {
  std::string out(4, '0');
  // Filled from the right, three bits a digit. Bits above the fourth digit fall away, so 0100644
  // gives "0644".
  for (int i = 3; i >= 0; --i, mode >>= 3) out[static_cast<size_t>(i)] = static_cast<char>('0' + (mode & 7));
  return out;
}

std::string firstLine(std::string_view message) {
  size_t start = message.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  message.remove_prefix(start);
  message = message.substr(0, message.find('\n'));
  while (!message.empty() && (message.back() == ' ' || message.back() == '\r' || message.back() == '\t'))
    message.remove_suffix(1);
  return std::string(message);
}

}  // namespace health
