// How the OpenSSH client cuts one configuration line into a keyword and its
// arguments. The rules follow the client's own reader:
//  - the line ends at its first NUL byte; blanks, CR, LF and form feeds at its
//    end are dropped;
//  - the keyword is the first word; it is separated from the arguments by
//    blanks, by one "=", or by "=" with blanks around it ("Key = a" gives "a",
//    "Key==a" gives "=a"); a keyword written in double quotes loses them;
//  - a line whose keyword is empty or begins with "#" is ignored;
//  - the arguments are separated by blanks and tabs; a "#" at the start of an
//    argument ends the line (a trailing comment), inside one it is kept;
//    double or single quotes group blanks into one argument and may stand in
//    the middle of one ('a"b c"d' is "ab cd"); a backslash escapes a quote, a
//    backslash, and (outside quotes) a blank; before any other character it
//    is kept as written; an unclosed quote makes the line invalid.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sshconfig {

struct Tokens {
  std::string keyword;  // lower-case; empty for a blank, comment or otherwise ignored line
  std::vector<std::string> arguments;
  bool badQuotes = false;  // an unclosed quote: the client refuses the whole file
};

// `line` is one line without its line end.
Tokens tokenize(std::string_view line);

}  // namespace sshconfig
