// The OpenSSH client configuration reader on arbitrary text: it keeps every
// byte (serialising gives back exactly the input), its blocks cover the lines
// in order, the queries find what they should, and a keyword line written
// again from its arguments (renderArgument) reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sshconfig/document.hpp"
#include "sshconfig/tokens.hpp"
#include "sshconfig/value.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sshconfig_read: %s\n", what);
  std::abort();
}

bool plainKeyword(std::string_view keyword) {
  for (unsigned char c : keyword)
    if (c <= 0x20 || c == 0x7f || std::string_view("\"'\\#=").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const sshconfig::Document doc = sshconfig::Document::parse(text);
  if (doc.text() != text) fail("serialising changed the bytes");

  const auto& lines = doc.lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (line.text.find('\n') != std::string::npos) fail("a line holds a line feed");
    if (line.ending != "\n" && line.ending != "\r\n" && !(line.ending.empty() && i + 1 == lines.size()))
      fail("a line has no line end and is not the last");
    if ((line.kind == sshconfig::LineKind::kKeyword) == line.keyword.empty()) fail("keyword and kind disagree");
    // Only a keyword that reads the same without quotes can be written bare.
    if (line.kind != sshconfig::LineKind::kKeyword || line.badQuotes || !plainKeyword(line.keyword)) continue;
    std::string again = line.keyword;
    bool writable = true;
    for (const auto& argument : line.arguments) {
      auto rendered = sshconfig::renderArgument("argument", argument);
      if (!rendered) {
        writable = false;
        break;
      }
      again += " " + *rendered;
    }
    if (!writable) continue;
    const sshconfig::Tokens tokens = sshconfig::tokenize(again);
    if (tokens.keyword != line.keyword || tokens.arguments != line.arguments || tokens.badQuotes)
      fail("a line written again from its arguments reads back differently");
  }

  const auto blocks = doc.blocks();
  if (blocks.empty() || blocks.front().kind != sshconfig::BlockKind::kGlobal) fail("no global block first");
  size_t next = 0;
  for (const auto& block : blocks) {
    if (block.begin != next || block.begin > block.bodyEnd || block.bodyEnd > block.end) fail("blocks out of order");
    next = block.end;
    for (size_t i = block.bodyEnd; i < block.end; ++i)
      if (lines[i].kind == sshconfig::LineKind::kKeyword) fail("a keyword line in a lead-in");
    for (const auto& option : block.options)
      if (option.line < block.begin || option.line >= block.bodyEnd || lines[option.line].keyword != option.keyword)
        fail("an option outside its block");
  }
  if (next != lines.size()) fail("blocks do not cover every line");

  // Every Host pattern finds its own block; every single-argument option finds
  // the blocks that set it.
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (const auto& pattern : blocks[b].patterns) {
      const auto found = sshconfig::findHostBlocks(blocks, pattern);
      const bool own = blocks[b].isHostOnly(pattern);
      bool listed = false;
      for (size_t index : found) {
        if (!blocks[index].isHostOnly(pattern)) fail("findHostBlocks names a block of another alias");
        listed = listed || index == b;
      }
      if (own != listed) fail("findHostBlocks missed a block");
    }
    for (const auto& option : blocks[b].options) {
      if (option.arguments.size() != 1) continue;
      bool listed = false;
      for (size_t index : sshconfig::findBlocksByOption(blocks, option.keyword, option.arguments[0]))
        listed = listed || index == b;
      if (!listed) fail("findBlocksByOption missed a block");
      if (blocks[b].first(option.keyword) == nullptr) fail("Block::first missed an option");
    }
  }
  (void)doc.lineEnding();
  return 0;
}
