/*
 * Expands percent-verb templates into strings and writes text to the standard streams. format
 * walks the template once, takes arguments from left to right, turns each into a piece and hands
 * it to pad; the q verb goes through quote or backquote, which read their text code point by code
 * point with decodeRune. printOut and printErr share print, which keeps the first errno of each
 * stream in a file-level variable, and outputError reads those two variables later. A malformed
 * template leaves a marker in the result instead of failing.
 */
#include "platform/format.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace platform {
namespace {

// The code point at s[i] and its length, or -1 with length 1 for a byte that
// does not start a well-formed UTF-8 sequence.
std::pair<int32_t, size_t> decodeRune(std::string_view s, size_t i) {
  auto decoded = decodeUTF8(s, i);
  // Length 1 rather than 0 keeps the callers' loops moving: a bad byte is passed over alone and
  // decoding resumes at the next one.
  if (!decoded) return {-1, 1};
  return {static_cast<int32_t>(decoded->first), decoded->second};
}

// Printable in the sense of letters, marks, numbers, punctuation, symbols and
// the ASCII space: control, format, separator and private-use characters are not.
bool isPrintable(int32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp < 0x7F) return true;
  if (cp >= 0x80 && cp <= 0xA0) return false;
  if (cp == 0xAD || cp == 0x1680 || cp == 0x180E) return false;
  if (cp >= 0x2000 && cp <= 0x200F) return false;
  if (cp >= 0x2028 && cp <= 0x202F) return false;
  if (cp >= 0x205F && cp <= 0x206F) return false;
  if (cp == 0x3000 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  if (cp >= 0xF0000) return false;
  return true;
}

// Never cuts: a text of width characters or more gets a fill of 0. With width 5, "ab" counts 2
// characters and gets 3 spaces, in front unless left is set.
void pad(std::string& out, std::string_view text, int width, bool left) {
  // Width counts characters, not bytes, so that %-20s lines up Korean names too.
  int chars = 0;
  for (size_t i = 0; i < text.size(); i += decodeRune(text, i).second) ++chars;
  int fill = width > chars ? width - chars : 0;
  if (!left) out.append(static_cast<size_t>(fill), ' ');
  out += text;
  if (left) out.append(static_cast<size_t>(fill), ' ');
}

// The first write failure on stdout and on stderr, as errno; 0 when none.
int outFailure = 0;
int errFailure = 0;

void print(int fd, std::string_view text, int& failure) {
  if (text.empty()) return;
  // An error that carries errno 0 is stored as EIO, because 0 in failure means that nothing has
  // failed yet.
  if (auto s = fs::writeAll(fd, text); !s && failure == 0) failure = s.error().sysErrno ? s.error().sysErrno : EIO;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = decodeRune(s, i);
    // The cast to unsigned char keeps a byte such as 0xff from being sign-extended before it is
    // written as two digits.
    if (cp < 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(s.substr(i, len));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (cp < 0x80) {
            out += "\\x";
            appendHex(out, static_cast<uint32_t>(cp), 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            appendHex(out, static_cast<uint32_t>(cp), 4);
          } else {
            out += "\\U";
            appendHex(out, static_cast<uint32_t>(cp), 8);
          }
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string backquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = decodeRune(s, i);
    // Nothing can be escaped between back-quotes, so one unsuitable character sends the whole text
    // to quote. A tab is the only control character let through.
    if (cp < 0 || cp == '`' || cp == 0xFEFF || (cp < 0x20 && cp != '\t') || cp == 0x7F) return quote(s);
    i += len;
  }
  return "`" + std::string(s) + "`";
}

// The limit also keeps the digit loop within int: the largest value it can reach before stopping
// is 10000009.
constexpr int kMaxWidth = 1000000;

std::string format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    bool left = false, sharp = false;
    int width = 0;
    size_t j = i + 1;
    for (; j < fmt.size() && (fmt[j] == '-' || fmt[j] == '#'); ++j) (fmt[j] == '-' ? left : sharp) = true;
    // A width past a million is no width but a runaway number: like a verb
    // missing at the end, it stops the formatting.
    bool runaway = false;
    for (; j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && !runaway; ++j) {
      width = width * 10 + (fmt[j] - '0');
      runaway = width > kMaxWidth;
    }
    if (j >= fmt.size() || runaway) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = fmt[j];
    // Puts the outer loop on the verb, so that its ++i steps past it. This has to come before the
    // continue statements below.
    i = j;
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& arg = *next++;
    std::string piece;
    switch (verb) {
      // The argument's type, not the verb, picks the form: %d with a text prints the text.
      case 's':
      case 'v':
      case 'd':
        piece = arg.isText() ? std::string(arg.text()) : std::to_string(arg.number());
        break;
      case 'q':
        piece = arg.isText() ? (sharp ? backquote(arg.text()) : quote(arg.text())) : std::to_string(arg.number());
        break;
      case 'x':
        if (arg.isText()) {
          for (char b : arg.text()) appendHex(piece, static_cast<unsigned char>(b), 2);
        } else {
          // A negative number keeps its sign ("-ff"), not its two's complement.
          int64_t n = arg.number();
          // Negating as unsigned is defined even for the smallest int64_t, where -n would
          // overflow.
          auto magnitude = n < 0 ? 0 - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
          char buf[32];
          std::snprintf(buf, sizeof buf, "%s%llx", n < 0 ? "-" : "", magnitude);
          piece = buf;
        }
        break;
      default:
        // An unknown verb still uses up its argument and shows it: %z with 5 gives "%!z(5)".
        piece = std::string("%!") + verb + "(" +
                (arg.isText() ? std::string(arg.text()) : std::to_string(arg.number())) + ")";
    }
    pad(out, piece, width, left);
  }
  return out;
}

void printOut(std::string_view text) { print(STDOUT_FILENO, text, outFailure); }
void printErr(std::string_view text) { print(STDERR_FILENO, text, errFailure); }

std::optional<Error> outputError() {
  if (outFailure) return Error(errnoText(outFailure), outFailure);
  if (errFailure) return Error(errnoText(errFailure), errFailure);
  return std::nullopt;
}

}  // namespace platform
