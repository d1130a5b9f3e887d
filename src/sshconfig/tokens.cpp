// Line tokenising, written after the client's strdelim() and argv_split().
#include "sshconfig/tokens.hpp"

#include <optional>

#include "platform/text.hpp"

namespace sshconfig {
namespace {

constexpr std::string_view kWhitespace = " \t\r\n";

// Returns the buffer's size, not npos, when nothing is left, so the result can be used as an
// offset for substr.
size_t skipWhitespace(const std::string& buf, size_t pos) {
  size_t next = buf.find_first_not_of(kWhitespace, pos);
  return next == std::string::npos ? buf.size() : next;
}

// The next word of buf starting at *pos (keyword splitting, "=" allowed once).
// No word: nullopt, the C reader's NULL. *pos becomes nullopt at the end.
std::optional<std::string> nextWord(std::string& buf, std::optional<size_t>& pos) {
  if (!pos) return std::nullopt;
  const size_t old = *pos;
  const size_t hit = buf.find_first_of(" \t\r\n\"=", old);
  if (hit == std::string::npos) {
    pos.reset();
    return buf.substr(old);
  }
  if (buf[hit] == '"') {
    // Removing the quote joins the text before it to the quoted part: a"b c" gives the word "ab
    // c". Everything behind it moves down by one, so hit is now the first quoted character.
    buf.erase(hit, 1);
    const size_t close = buf.find('"', hit);
    if (close == std::string::npos) return std::nullopt;
    std::string word = buf.substr(old, close - old);
    pos = skipWhitespace(buf, close + 1);
    return word;
  }
  const bool equals = buf[hit] == '=';
  std::string word = buf.substr(old, hit - old);
  size_t next = skipWhitespace(buf, hit + 1);
  // Lets "User = git" through as well as "User=git". After an '=' has ended the word, a second one
  // is left in place as part of the arguments.
  if (!equals && next < buf.size() && buf[next] == '=') next = skipWhitespace(buf, next + 1);
  pos = next;
  return word;
}

// Arguments as the client splits them; false on an unclosed quote.
bool splitArguments(std::string_view s, std::vector<std::string>& out) {
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    if (s[i] == '#') break;
    char quote = 0;
    std::string arg;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      // A backslash disappears only before a quote, another backslash or, outside quotes, a space.
      // In "a\b" it is kept, and 'b' follows on the next round.
      if (c == '\\' && i + 1 < s.size()) {
        const char n = s[i + 1];
        if (n == '\'' || n == '"' || n == '\\' || (quote == 0 && n == ' ')) ++i;
        arg += s[i];
      } else if (quote == 0 && (c == ' ' || c == '\t')) {
        break;
      } else if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else {
        arg += c;
      }
    }
    if (quote != 0) return false;
    // Reached for "" too, so an empty quoted argument counts as an argument.
    out.push_back(std::move(arg));
  }
  return true;
}

}  // namespace

Tokens tokenize(std::string_view line) {
  std::string buf(line.substr(0, line.find('\0')));
  while (buf.size() > 1 && std::string_view(" \t\r\n\f").find(buf.back()) != std::string_view::npos) buf.pop_back();
  if (buf.empty()) return {};
  std::optional<size_t> pos = 0;
  std::optional<std::string> keyword = nextWord(buf, pos);
  // Leading whitespace ends the first word at once and leaves it empty; for "  User git" the
  // second call then returns "User".
  if (keyword && keyword->empty()) keyword = nextWord(buf, pos);
  if (!keyword || keyword->empty() || (*keyword)[0] == '\n' || (*keyword)[0] == '#') return {};
  Tokens tokens;
  tokens.keyword = platform::toLower(*keyword);
  // With no position left the line was a keyword alone, and the argument list stays empty.
  if (pos) tokens.badQuotes = !splitArguments(std::string_view(buf).substr(*pos), tokens.arguments);
  return tokens;
}

}  // namespace sshconfig
