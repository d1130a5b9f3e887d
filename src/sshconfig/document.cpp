/*
 * Splits a configuration text into lines, groups them into blocks and searches those blocks. parse
 * keeps each line's raw text and line end beside what tokenize read from it, so text() only has to
 * join them. blocks() works its result out afresh on each call; block bounds and Option::line are
 * indices into lines(), while the find functions return indices into the vector of blocks they are
 * given.
 */
#include "sshconfig/document.hpp"

#include "sshconfig/tokens.hpp"

namespace sshconfig {

bool Block::isHostOnly(std::string_view alias) const {
  // The comparison is case-sensitive, so "GH" is not the block of "gh".
  return kind == BlockKind::kHost && patterns.size() == 1 && patterns[0] == alias;
}

const Option* Block::first(std::string_view keyword) const {
  for (const auto& option : options)
    if (option.keyword == keyword) return &option;
  return nullptr;
}

Document Document::parse(std::string_view text) {
  Document doc;
  size_t pos = 0;
  // Empty text gives no lines, and a final newline does not add an empty line after it.
  while (pos < text.size()) {
    size_t newline = text.find('\n', pos);
    Line line;
    if (newline == std::string_view::npos) {
      line.text = text.substr(pos);
      pos = text.size();
    } else {
      line.text = text.substr(pos, newline - pos);
      line.ending = "\n";
      // Only one '\r' joins the line end: "Host a\r\r\n" keeps "Host a\r" as its text. Without a
      // newline, a '\r' stays in the text.
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.ending = "\r\n";
      }
      pos = newline + 1;
    }
    Tokens tokens = tokenize(line.text);
    if (!tokens.keyword.empty()) {
      line.kind = LineKind::kKeyword;
      line.keyword = std::move(tokens.keyword);
      line.arguments = std::move(tokens.arguments);
      line.badQuotes = tokens.badQuotes;
    } else if (line.text.find_first_not_of(" \t\r\f") != std::string::npos) {
      line.kind = LineKind::kComment;
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

std::string Document::text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line.text;
    out += line.ending;
  }
  return out;
}

std::string_view Document::lineEnding() const {
  // Only the last line can lack a line end, so this looks at two lines at most. The result may be
  // a view into this document, which must then outlive it.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (!it->ending.empty()) return it->ending;
  return "\n";
}

std::vector<Block> Document::blocks() const {
  // The global block exists from the start, so blocks.back() is valid even before any header.
  std::vector<Block> blocks(1);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind != LineKind::kKeyword) continue;
    if (line.keyword == "host" || line.keyword == "match") {
      // The old block ends right at the new header, so comments above that header fall between the
      // old block's bodyEnd and end.
      blocks.back().end = i;
      Block block;
      block.kind = line.keyword == "host" ? BlockKind::kHost : BlockKind::kMatch;
      block.begin = i;
      block.patterns = line.arguments;
      blocks.push_back(std::move(block));
    } else {
      blocks.back().options.push_back({line.keyword, line.arguments, i});
    }
    // After a header, back() is already the new block, so a block without options still has a body
    // of one line. Blank and comment lines never get here and so never extend a body.
    blocks.back().bodyEnd = i + 1;
  }
  blocks.back().end = lines_.size();
  return blocks;
}

std::vector<size_t> findHostBlocks(const std::vector<Block>& blocks, std::string_view alias) {
  std::vector<size_t> found;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].isHostOnly(alias)) found.push_back(i);
  return found;
}

std::vector<size_t> findBlocksByOption(const std::vector<Block>& blocks, std::string_view keyword,
                                       std::string_view value) {
  std::vector<size_t> found;
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (const auto& option : blocks[i].options) {
      if (option.keyword == keyword && option.arguments.size() == 1 && option.arguments[0] == value) {
        found.push_back(i);
        // Stopping at the first hit lists a block once even if it repeats the option.
        break;
      }
    }
  }
  return found;
}

std::string withLineEnding(std::string_view block, std::string_view ending) {
  if (ending == "\n") return std::string(block);
  std::string out;
  for (char c : block) {
    if (c == '\n')
      out += ending;
    else
      out += c;
  }
  return out;
}

}  // namespace sshconfig
