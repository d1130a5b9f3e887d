// printf-style formatting for catalogue texts and fixed messages.
//
// Arguments are strings or integers; the verbs are %s, %d, %v, %x, %q, %#q and
// %%, with an optional '-' flag and width (%-20s). A verb whose argument is
// missing prints "%!v(MISSING)", a surplus argument is ignored: a translated
// text with a wrong placeholder never crashes the program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.hpp"

namespace platform {

class FormatArg {
 public:
  FormatArg(std::string_view s) : value_(s) {}
  FormatArg(const std::string& s) : value_(std::string_view(s)) {}
  FormatArg(const char* s) : value_(std::string_view(s)) {}
  FormatArg(const Error& e) : value_(std::string_view(e.message)) {}
  FormatArg(int v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long v) : value_(static_cast<int64_t>(v)) {}

  bool isText() const { return std::holds_alternative<std::string_view>(value_); }
  std::string_view text() const { return std::get<std::string_view>(value_); }
  int64_t number() const { return std::get<int64_t>(value_); }

 private:
  std::variant<std::string_view, int64_t> value_;
};

std::string format(std::string_view fmt, std::initializer_list<FormatArg> args);

template <class... Args>
std::string formatf(std::string_view fmt, const Args&... args) {
  return format(fmt, {FormatArg(args)...});
}

// Quoted form of a text: double quotes, backslash escapes for quotes,
// backslashes, control characters and invalid UTF-8; printable non-ASCII
// characters are kept as they are.
std::string quote(std::string_view s);
// Back-quoted form when the text allows it (no back-quote, no control
// character, valid UTF-8), else the double-quoted form.
std::string backquote(std::string_view s);

// Writes a text to stdout / stderr, all of it (partial writes and EINTR are
// resumed). A failed write is not reported here but remembered for the exit
// path, which turns it into exit status 1 (see outputError). On a thread
// with a HeldOutput (platform/parallel.hpp) the text goes there instead.
void printOut(std::string_view text);
void printErr(std::string_view text);

// The first write failure of printOut (checked first) or printErr since the
// start, as the bare system text ("no space left on device"); none when every
// write went through.
std::optional<Error> outputError();

}  // namespace platform
