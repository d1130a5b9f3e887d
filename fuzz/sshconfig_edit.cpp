// Editing an OpenSSH client configuration. The input is four lines (alias,
// host name, user, identity file) followed by the configuration text; an
// alias written "@<anything>" picks one of the configuration's own Host
// aliases instead. When the values make a host block, upserting it must:
//  - leave every line outside the blocks it owns byte for byte (a missing
//    last line end aside, when the block is appended);
//  - put the block, whole and readable, as the alias's first block, so the
//    client reads back exactly the values given;
//  - give the same bytes when applied a second time.
// Removing the alias's blocks afterwards leaves none and keeps the rest.
// Every value the renderer accepts is read back by the tokenizer as exactly
// that one argument.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sshconfig/document.hpp"
#include "sshconfig/edit.hpp"
#include "sshconfig/host_block.hpp"
#include "sshconfig/tokens.hpp"
#include "sshconfig/value.hpp"

namespace {

using sshconfig::Block;
using sshconfig::Document;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sshconfig_edit: %s\n", what);
  std::abort();
}

std::string nextLine(std::string_view& in) {
  const size_t end = in.find('\n');
  std::string line(in.substr(0, end));
  in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
  return line;
}

void checkRendersBack(std::string_view value) {
  auto rendered = sshconfig::renderArgument("User", value);
  if (!rendered) return;
  const sshconfig::Tokens tokens = sshconfig::tokenize("  User " + *rendered);
  if (tokens.keyword != "user" || tokens.badQuotes || tokens.arguments.size() != 1 || tokens.arguments[0] != value)
    fail("a rendered argument reads back differently");
}

bool setsOnly(const Block& block, const std::set<std::string>& keywords) {
  for (const auto& option : block.options)
    if (!keywords.contains(option.keyword)) return false;
  return true;
}

// The bytes of the lines outside `owned` (line indices).
std::string bytesOutside(const Document& doc, const std::vector<bool>& owned) {
  std::string out;
  for (size_t i = 0; i < doc.lines().size(); ++i) {
    if (owned[i]) continue;
    out += doc.lines()[i].text;
    out += doc.lines()[i].ending;
  }
  return out;
}

// The text without its empty lines (a bare "\n" or "\r\n"), and their number.
std::pair<std::string, size_t> splitBlankLines(std::string_view text) {
  std::string rest;
  size_t blanks = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    if (line == "\n" || line == "\r\n")
      ++blanks;
    else
      rest += line;
  }
  return {rest, blanks};
}

void markBody(std::vector<bool>& owned, const Block& block) {
  for (size_t i = block.begin; i < block.bodyEnd; ++i) owned[i] = true;
}

void checkEdit(const std::string& before, const std::string& alias, const sshconfig::HostBlockFields& fields,
               const std::string& block) {
  const std::string after = sshconfig::upsertHostBlock(before, alias, block);
  if (sshconfig::upsertHostBlock(after, alias, block) != after) fail("a second upsert changed the text");

  // What the edit may take: the alias's first block and later copies that set
  // nothing beyond the new block's keywords.
  const Document oldDoc = Document::parse(before);
  const auto oldBlocks = oldDoc.blocks();
  const auto oldFound = sshconfig::findHostBlocks(oldBlocks, alias);
  const Document blockDoc = Document::parse(block);
  std::set<std::string> ownKeywords;
  const auto blockParts = blockDoc.blocks();
  for (const auto& option : blockParts.back().options) ownKeywords.insert(option.keyword);
  std::vector<bool> oldOwned(oldDoc.lines().size(), false);
  for (size_t k = 0; k < oldFound.size(); ++k)
    if (k == 0 || setsOnly(oldBlocks[oldFound[k]], ownKeywords)) markBody(oldOwned, oldBlocks[oldFound[k]]);

  const Document newDoc = Document::parse(after);
  const auto newBlocks = newDoc.blocks();
  const auto newFound = sshconfig::findHostBlocks(newBlocks, alias);
  if (newFound.empty()) fail("no block of the alias after an upsert");
  const Block& ours = newBlocks[newFound.front()];
  std::vector<bool> newOwned(newDoc.lines().size(), false);
  markBody(newOwned, ours);

  const std::string kept = bytesOutside(oldDoc, oldOwned), now = bytesOutside(newDoc, newOwned);
  const bool lacksLastEnd = !oldDoc.lines().empty() && oldDoc.lines().back().ending.empty();
  if (now != kept && !(oldFound.empty() && lacksLastEnd && now == kept + std::string(oldDoc.lineEnding()))) {
    // A block put before a wider block comes with empty lines that part it
    // from its neighbours: at most two more, none taken away, nothing else.
    const auto [keptRest, keptBlanks] = splitBlankLines(kept);
    const auto [nowRest, nowBlanks] = splitBlankLines(now);
    if (nowRest != keptRest || nowBlanks < keptBlanks || nowBlanks > keptBlanks + 2)
      fail("a line outside the alias's block changed");
  }

  // The body is the block, line for line, with one line end throughout.
  if (ours.bodyEnd - ours.begin != blockDoc.lines().size()) fail("the new block is not whole");
  const std::string& ending = newDoc.lines()[ours.begin].ending;
  if (ending != "\n" && ending != "\r\n") fail("the new block has no line end");
  for (size_t i = ours.begin; i < ours.bodyEnd; ++i) {
    const auto& line = newDoc.lines()[i];
    if (line.text != blockDoc.lines()[i - ours.begin].text || line.ending != ending || line.badQuotes)
      fail("the new block was written differently");
  }
  const auto* hostName = ours.first("hostname");
  const auto* user = ours.first("user");
  const auto* identityFile = ours.first("identityfile");
  if (!hostName || !user || !identityFile || hostName->arguments.size() != 1 || user->arguments.size() != 1 ||
      identityFile->arguments.size() != 1)
    fail("the new block lacks a value");
  auto host = sshconfig::hostNameFromArgument(hostName->arguments[0], alias);
  if (!host || *host != sshconfig::trimBlanks(fields.hostName)) fail("the client would read another host name");
  if (user->arguments[0] != fields.user) fail("the client would read another user");
  if (identityFile->arguments[0] != fields.identityFile) fail("the client would read another identity file");

  // Removal takes every block of the alias and nothing else.
  const std::string removed = sshconfig::removeHostBlocks(after, alias);
  if (sshconfig::removeHostBlocks(removed, alias) != removed) fail("a second removal changed the text");
  const Document removedDoc = Document::parse(removed);
  if (!sshconfig::findHostBlocks(removedDoc.blocks(), alias).empty()) fail("a block of the alias survived removal");
  std::vector<bool> allOwned(newDoc.lines().size(), false);
  for (size_t index : newFound) markBody(allOwned, newBlocks[index]);
  if (bytesOutside(newDoc, allOwned) != removed) fail("removal changed a line outside the alias's blocks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  sshconfig::HostBlockFields fields;
  fields.alias = nextLine(in);
  fields.hostName = nextLine(in);
  fields.user = nextLine(in);
  fields.identityFile = nextLine(in);
  const std::string before(in);

  for (const std::string* value : {&fields.alias, &fields.hostName, &fields.user, &fields.identityFile})
    checkRendersBack(*value);

  if (fields.alias.starts_with("@")) {
    std::vector<std::string> aliases;
    for (const auto& block : Document::parse(before).blocks())
      if (block.kind == sshconfig::BlockKind::kHost && block.patterns.size() == 1) aliases.push_back(block.patterns[0]);
    if (aliases.empty()) return 0;
    size_t pick = 0;
    for (unsigned char c : fields.alias) pick += c;
    fields.alias = aliases[pick % aliases.size()];
  }

  auto block = sshconfig::buildHostBlock(fields);
  if (!block) return 0;
  checkEdit(before, sshconfig::trimBlanks(fields.alias), fields, *block);
  return 0;
}
