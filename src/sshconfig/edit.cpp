#include "sshconfig/edit.hpp"

#include <set>

#include "sshconfig/document.hpp"
#include "sshconfig/resolve.hpp"

namespace sshconfig {
namespace {

// True when every keyword the block sets is one of `keywords`.
bool setsOnly(const Block& block, const std::set<std::string>& keywords) {
  for (const auto& option : block.options)
    if (!keywords.contains(option.keyword)) return false;
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether a Host header's patterns match `alias` as the client judges them:
// any negated pattern that matches rules the block out, otherwise one plain
// pattern that matches is enough. Case is ignored, which can only count a
// block as matching more often than the client does.
bool hostPatternsMatch(const std::vector<std::string>& patterns, std::string_view alias) {
  const std::string name = lower(alias);
  bool matched = false;
  for (const auto& raw : patterns) {
    std::string_view pattern = raw;
    const bool negated = !pattern.empty() && pattern.front() == '!';
    if (negated) pattern.remove_prefix(1);
    if (!wildcardMatch(name, lower(pattern))) continue;
    if (negated) return false;
    matched = true;
  }
  return matched;
}

// The index of the first block other than the alias's own that the client
// could also apply to `alias`: a Host block whose patterns match it, or any
// Match block. blocks.size() when there is none.
size_t firstOverlapping(const std::vector<Block>& blocks, std::string_view alias) {
  for (size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    if (b.kind == BlockKind::kMatch) return k;
    if (b.kind == BlockKind::kHost && !b.isHostOnly(alias) && hostPatternsMatch(b.patterns, alias)) return k;
  }
  return blocks.size();
}

}  // namespace

std::string upsertHostBlock(std::string_view content, std::string_view alias, std::string_view block) {
  const Document doc = Document::parse(content);
  const std::vector<Block> blocks = doc.blocks();
  const std::vector<size_t> found = findHostBlocks(blocks, alias);
  const size_t overlap = firstOverlapping(blocks, alias);
  const auto& lines = doc.lines();

  if (found.empty() && overlap == blocks.size()) {
    std::string out(content);
    std::string_view ending = doc.lineEnding();
    if (!lines.empty() && lines.back().ending.empty()) out += ending;
    out += withLineEnding(block, ending);
    return out;
  }

  std::set<std::string> ownKeywords;
  const std::vector<Block> blockParts = Document::parse(block).blocks();
  for (const auto& option : blockParts.back().options) ownKeywords.insert(option.keyword);

  std::vector<bool> drop(lines.size(), false);
  for (size_t k = 0; k < found.size(); ++k) {
    const Block& b = blocks[found[k]];
    if (k > 0 && !setsOnly(b, ownKeywords)) continue;
    for (size_t i = b.begin; i < b.bodyEnd; ++i) drop[i] = true;
  }

  // In place when the alias's first block already comes before every block
  // that could also match it; otherwise just before the first such block,
  // ahead of the comments and blank lines that lead in to it.
  std::string insert;
  size_t at = 0;
  if (!found.empty() && found.front() < overlap) {
    at = blocks[found.front()].begin;
    std::string_view ending = lines[at].ending;
    if (ending.empty()) ending = doc.lineEnding();
    insert = withLineEnding(block, ending);
  } else {
    const Block& before = blocks[overlap];
    std::string_view ending = lines[before.begin].ending;
    if (ending.empty()) ending = doc.lineEnding();
    at = blocks[overlap - 1].bodyEnd;
    // Where the file parts blocks with a blank line, the new block gets one too.
    insert = withLineEnding(block, ending);
    if (at < before.begin && lines[at].kind == LineKind::kBlank) {
      ++at;
      insert += ending;
    }
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == at) out += insert;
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
