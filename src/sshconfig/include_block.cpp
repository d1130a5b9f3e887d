/*
 * Finds, writes, replaces and removes one marked block in the text of an SSH configuration.
 * Content comes in as text and goes out as new text; no file is read or written here. The result
 * of findBlock steers each edit: an error stops it, an empty optional means there is no block, and
 * a pair of line indices bounds what is replaced or cut.
 */
#include "sshconfig/include_block.hpp"

#include "sshconfig/document.hpp"

namespace sshconfig {
namespace {

// A marker line as an editor may have left it: indented, or with white
// space after it.
bool isMarker(std::string_view text, std::string_view marker) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1) == marker;
}

struct Found {
  size_t begin = 0, end = 0;  // the marker lines
};

// The first begin marker decides, paired with the nearest end marker after it; an end marker
// standing earlier is passed over. The outer Result carries the error, the inner optional says
// whether there is a block.
platform::Result<std::optional<Found>> findBlock(const Document& doc) {
  const auto& lines = doc.lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!isMarker(lines[i].text, kIncludeBegin)) continue;
    for (size_t j = i + 1; j < lines.size(); ++j)
      if (isMarker(lines[j].text, kIncludeEnd)) return Found{i, j};
    return platform::fail(
        platform::Error("the SSH configuration has tarn's begin marker without its end marker: edit it by hand"));
  }
  return std::optional<Found>();
}

}  // namespace

std::string includeBlock(std::string_view includeArgument) {
  return std::string(kIncludeBegin) + "\nInclude " + std::string(includeArgument) + "\n" + std::string(kIncludeEnd) +
         "\n";
}

bool hasIncludeBlock(std::string_view content) {
  // A begin marker without its end counts as no block here, so false does not promise that
  // withIncludeBlock will succeed.
  auto found = findBlock(Document::parse(content));
  return found && found->has_value();
}

platform::Result<std::string> withIncludeBlock(std::string_view content, std::string_view includeArgument) {
  const Document doc = Document::parse(content);
  auto found = findBlock(doc);
  if (!found) return platform::fail(found.error());
  const auto& lines = doc.lines();
  if (!*found) return withLineEnding(includeBlock(includeArgument), doc.lineEnding()) + std::string(content);
  const auto [begin, end] = **found;
  std::string_view ending = lines[begin].ending.empty() ? doc.lineEnding() : std::string_view(lines[begin].ending);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == begin) {
      std::string block = withLineEnding(includeBlock(includeArgument), ending);
      // The end marker keeps its own line end (none on a last line without one).
      block.resize(block.size() - ending.size());
      out += block + lines[end].ending;
    }
    // Whatever stands between the markers goes too, not just one Include line, and the indentation
    // of the old markers is not kept.
    if (i >= begin && i <= end) continue;
    out += lines[i].text + lines[i].ending;
  }
  return out;
}

platform::Result<std::optional<std::string>> withoutIncludeBlock(std::string_view content) {
  const Document doc = Document::parse(content);
  auto found = findBlock(doc);
  if (!found) return platform::fail(found.error());
  if (!*found) return std::optional<std::string>();
  std::string out;
  const auto& lines = doc.lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (i < (*found)->begin || i > (*found)->end) out += lines[i].text + lines[i].ending;
  return std::optional<std::string>(std::move(out));
}

std::optional<NumberedLine> unmarkedInclude(std::string_view content, const std::vector<std::string>& names) {
  const Document doc = Document::parse(content);
  if (auto found = findBlock(doc); !found || *found) return std::nullopt;
  const auto& lines = doc.lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::kKeyword || lines[i].keyword != "include") continue;
    // Compared as plain text, without expanding '~', so the caller must list each spelling to look
    // for.
    for (const auto& argument : lines[i].arguments)
      for (const auto& name : names)
        if (argument == name) return NumberedLine{i + 1, lines[i].text};
  }
  return std::nullopt;
}

}  // namespace sshconfig
