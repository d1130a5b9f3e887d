// An OpenSSH client configuration file as a list of lines that keeps every
// byte: Document::parse(text).text() == text for any input. Each line is also
// read the way the client reads it (see tokens.hpp), and the lines are grouped
// into blocks: the global block before the first "Host" or "Match" line, then
// one block per "Host" or "Match" line. "Include" lines stay ordinary lines of
// the block they stand in; the files they name are not read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sshconfig {

enum class LineKind {
  kBlank,    // only white space
  kComment,  // ignored by the client: a "#" comment or an empty keyword
  kKeyword,  // a keyword with its arguments
};

struct Line {
  std::string text;    // the line without its line end
  std::string ending;  // "\n", "\r\n", or "" for a last line without one
  LineKind kind = LineKind::kBlank;
  std::string keyword;                 // lower-case, kKeyword only
  std::vector<std::string> arguments;  // as the client reads them
  bool badQuotes = false;              // unclosed quote: the client refuses the file
};

struct Option {
  std::string keyword;  // lower-case
  std::vector<std::string> arguments;
  size_t line = 0;  // index into Document::lines()
};

enum class BlockKind { kGlobal, kHost, kMatch };

// A block covers lines [begin, end). For Host and Match blocks `begin` is the
// header line. Blank and comment lines at the end of a block, up to the next
// header, form the lead-in of the next block ("# work account" above
// "Host work"): `bodyEnd` is one past the block's last keyword line (the header
// counts), so [bodyEnd, end) is that lead-in. The global block is always
// first, possibly empty.
struct Block {
  BlockKind kind = BlockKind::kGlobal;
  size_t begin = 0, bodyEnd = 0, end = 0;
  std::vector<std::string> patterns;  // the header's arguments
  std::vector<Option> options;        // every keyword line after the header, in order, repeats included

  // A Host block whose header holds exactly this one pattern.
  bool isHostOnly(std::string_view alias) const;
  // The first option with this keyword (lower-case), nullptr if none. The
  // client uses the first value it meets for most keywords.
  const Option* first(std::string_view keyword) const;
};

class Document {
 public:
  static Document parse(std::string_view text);

  // The file's bytes, exactly as parsed for an unedited document.
  std::string text() const;
  const std::vector<Line>& lines() const { return lines_; }
  std::vector<Block> blocks() const;
  // The line end to use for new lines: the one of the last line that has
  // one, "\n" for a file without any.
  std::string_view lineEnding() const;

 private:
  std::vector<Line> lines_;
};

// Indices into `blocks` of the Host blocks whose header is exactly `alias`.
std::vector<size_t> findHostBlocks(const std::vector<Block>& blocks, std::string_view alias);
// Indices of the blocks with an option `keyword` (lower-case) whose only
// argument is `value`, e.g. ("identityfile", "~/.ssh/tarn_work_github").
std::vector<size_t> findBlocksByOption(const std::vector<Block>& blocks, std::string_view keyword,
                                       std::string_view value);

// `block`, whose lines end in '\n', with each line end written as `ending`
// (the file's own, so an inserted block matches the lines around it).
std::string withLineEnding(std::string_view block, std::string_view ending);

}  // namespace sshconfig
