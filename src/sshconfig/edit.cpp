#include "sshconfig/edit.hpp"

#include <set>

#include "sshconfig/document.hpp"

namespace sshconfig {
namespace {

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

// True when every keyword the block sets is one of `keywords`.
bool setsOnly(const Block& block, const std::set<std::string>& keywords) {
  for (const auto& option : block.options)
    if (!keywords.contains(option.keyword)) return false;
  return true;
}

}  // namespace

std::string upsertHostBlock(std::string_view content, std::string_view alias, std::string_view block) {
  const Document doc = Document::parse(content);
  const std::vector<Block> blocks = doc.blocks();
  const std::vector<size_t> found = findHostBlocks(blocks, alias);
  const auto& lines = doc.lines();

  if (found.empty()) {
    std::string out(content);
    std::string_view ending = doc.lineEnding();
    if (!lines.empty() && lines.back().ending.empty()) out += ending;
    out += withLineEnding(block, ending);
    return out;
  }

  std::set<std::string> ownKeywords;
  const std::vector<Block> blockParts = Document::parse(block).blocks();
  for (const auto& option : blockParts.back().options) ownKeywords.insert(option.keyword);

  const Block& target = blocks[found.front()];
  std::string_view ending = lines[target.begin].ending;
  if (ending.empty()) ending = doc.lineEnding();

  std::vector<bool> drop(lines.size(), false);
  for (size_t k = 0; k < found.size(); ++k) {
    const Block& b = blocks[found[k]];
    if (k > 0 && !setsOnly(b, ownKeywords)) continue;
    for (size_t i = b.begin; i < b.bodyEnd; ++i) drop[i] = true;
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == target.begin) out += withLineEnding(block, ending);
    if (drop[i]) continue;
    out += lines[i].text;
    out += lines[i].ending;
  }
  return out;
}

std::string removeHostBlocks(std::string_view content, std::string_view alias) {
  const Document doc = Document::parse(content);
  const std::vector<Block> blocks = doc.blocks();
  const auto& lines = doc.lines();
  std::vector<bool> drop(lines.size(), false);
  for (size_t index : findHostBlocks(blocks, alias))
    for (size_t i = blocks[index].begin; i < blocks[index].bodyEnd; ++i) drop[i] = true;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (drop[i]) continue;
    out += lines[i].text;
    out += lines[i].ending;
  }
  return out;
}

}  // namespace sshconfig
