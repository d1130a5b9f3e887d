#include "change/show.hpp"

#include <sys/stat.h>

#include <optional>

#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace change {
namespace {

constexpr std::string_view kBold = "\033[1m";
constexpr std::string_view kReset = "\033[m";

std::string octal(mode_t mode) {
  std::string digits;
  for (int shift = 9; shift >= 0; shift -= 3) digits += static_cast<char>('0' + ((mode >> shift) & 7));
  return digits;
}

bool hasControl(std::string_view text) { return platform::firstControl(text).has_value(); }

// A line of git's output without its colour sequences.
std::string plain(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
      i += 2;
      while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

// The file's state after the plan.
struct After {
  bool exists = false;
  std::string content;
  mode_t mode = 0;
};

After afterOf(const FileChange& change, const FileState& before) {
  if (!change.content) return {};
  mode_t mode = change.exactMode ? change.mode & 07777
                : before.exists  ? before.mode
                                 : change.mode & 07777 & ~platform::fs::currentUmask();
  return After{.exists = true, .content = *change.content, .mode = mode};
}

bool isKey(const FileChange& change, const FileState& before) {
  // A key is never shown as text, whatever the plan calls the file.
  auto looksPrivate = [](std::string_view text) { return text.find("PRIVATE KEY") != std::string_view::npos; };
  return change.kind != FileKind::kText || looksPrivate(before.content) ||
         (change.content && looksPrivate(*change.content));
}

// The content in a file of a private temporary folder, for a program to read.
class PrivateCopy {
 public:
  static platform::Result<PrivateCopy> make(const std::string& content, std::string_view prefix) {
    PrivateCopy copy;
    auto dir = platform::fs::createTempDir(platform::fs::tempDir(), prefix);
    if (!dir) return platform::fail(dir.error());
    copy.dir_ = std::move(*dir);
    auto file = platform::fs::createTemp(copy.dir_.path(), "f");
    if (!file) return platform::fail(file.error());
    copy.file_ = std::move(*file);
    if (auto s = platform::fs::writeAll(copy.file_.get(), content); !s)
      return platform::fail(platform::pathError("write", copy.file_.path(), s.error().sysErrno));
    return copy;
  }
  const std::string& path() const { return file_.path(); }

 private:
  platform::fs::TempDir dir_;  // declared first: the file goes before its folder
  platform::fs::TempFile file_;
};

// "256 SHA256:... comment (ED25519)" as ssh-keygen -l prints it, or the
// no-fingerprint text when it cannot read the key.
platform::Result<std::string> fingerprint(const std::string& content) {
  auto copy = PrivateCopy::make(content, "tarn-key-");
  if (!copy) return platform::fail(copy.error().wrap("failed to fingerprint key"));
  platform::RunSpec call{.program = "ssh-keygen",
                         .args = {"-l", "-f", copy->path()},
                         .out = platform::StreamMode::kCollect,
                         .err = platform::StreamMode::kNull};
  auto result = platform::run(call);
  if (result.exitCode < 0) return platform::fail(result.error->wrap("failed to fingerprint key"));
  std::string_view out = platform::trimSpace(result.out);
  if (!result.ok() || out.empty()) return i18n::T("change.key.unreadable");
  std::string lines;
  for (const auto& line : platform::split(out, '\n')) {
    if (platform::trimSpace(line).empty()) continue;
    lines += (lines.empty() ? "" : "; ") + platform::withoutControls(platform::trimSpace(line));
  }
  return lines;
}

// git's unified diff of two texts, its header replaced by ours.
platform::Result<std::string> textDiff(const std::string& before, const std::string& after,
                                       const std::string& beforeLabel, const std::string& afterLabel,
                                       const std::vector<std::string>& extraHeader, bool colour) {
  // git copies the texts' bytes to its output, and around them puts its own
  // colour codes: the texts' control characters go in caret notation first,
  // so that none hides a line on the terminal. A text with a NUL byte stays
  // as it is: git calls it binary and shows none of it.
  auto shown = [](const std::string& text) {
    return text.find('\0') != std::string::npos ? text : platform::caretNotation(text);
  };
  auto a = PrivateCopy::make(shown(before), "tarn-diff-");
  if (!a) return platform::fail(a.error().wrap("failed to compare files"));
  auto b = PrivateCopy::make(shown(after), "tarn-diff-");
  if (!b) return platform::fail(b.error().wrap("failed to compare files"));
  platform::RunSpec call{.program = "git",
                         .args = {"-c", "core.quotePath=false", "diff", "--no-index", "--no-ext-diff", "--no-textconv",
                                  colour ? "--color=always" : "--no-color", "--", a->path(), b->path()},
                         .out = platform::StreamMode::kCollect,
                         .err = platform::StreamMode::kCollect};
  auto result = platform::run(call);
  // 1: the texts differ; 0: they do not.
  if (result.exitCode != 0 && result.exitCode != 1) {
    auto error = result.error ? *result.error : platform::Error("git diff failed");
    return platform::fail(error.wrap("failed to compare files"));
  }
  auto meta = [&](const std::string& line) {
    return colour ? std::string(kBold) + line + std::string(kReset) + "\n" : line + "\n";
  };
  std::string text = meta("--- " + beforeLabel) + meta("+++ " + afterLabel);
  for (const auto& line : extraHeader) text += meta(line);
  bool body = false;
  auto lines = platform::split(result.out, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // after the last line end
  for (const auto& line : lines) {
    std::string bare = plain(line);
    if (!body && platform::startsWith(bare, "Binary files")) {
      text += "Binary files " + beforeLabel + " and " + afterLabel + " differ\n";
      break;
    }
    if (!body && !platform::startsWith(bare, "@@")) continue;
    body = true;
    text += line + "\n";
  }
  return text;
}

std::string identityText(const Identity& identity) {
  std::string text;
  if (identity.name) text += "user.name=" + platform::withoutControls(*identity.name) + "\n";
  if (identity.email) text += "user.email=" + platform::withoutControls(*identity.email) + "\n";
  return text;
}

}  // namespace

std::string displayPath(const std::string& path, const std::string& home) {
  std::string shown = path;
  if (!home.empty()) {
    std::string root = platform::fs::clean(home);
    if (root != "/" && platform::startsWith(path, root + "/")) shown = "~" + path.substr(root.size());
  }
  return hasControl(shown) ? platform::quote(shown) : shown;
}

platform::Result<std::string> describe(const Plan& plan, const std::vector<FileState>& before, const Identity& identity,
                                       const std::string& home, bool colour) {
  bool changed = false;
  std::string files;
  for (size_t i = 0; i < plan.files.size() && i < before.size(); ++i) {
    const FileChange& change = plan.files[i];
    const FileState& was = before[i];
    const After now = afterOf(change, was);
    const bool sameContent = was.exists == now.exists && was.content == now.content;
    const bool sameMode = !was.exists || !now.exists || was.mode == now.mode;
    changed = changed || !sameContent || !sameMode;
    const std::string shown = displayPath(change.path, home);

    if (isKey(change, was)) {
      std::optional<std::string> old, fresh;
      if (was.exists) {
        auto f = fingerprint(was.content);
        if (!f) return platform::fail(f.error());
        old = std::move(*f);
      }
      if (now.exists && !sameContent) {
        auto f = fingerprint(now.content);
        if (!f) return platform::fail(f.error());
        fresh = std::move(*f);
      }
      std::string line;
      if (!was.exists && !now.exists) continue;
      if (!was.exists)
        line = platform::formatf(i18n::T("change.key.new"), shown, *fresh);
      else if (!now.exists)
        line = platform::formatf(i18n::T("change.key.removed"), shown, *old);
      else if (!sameContent)
        line = platform::formatf(i18n::T("change.key.replaced"), shown, *fresh, *old);
      else if (!sameMode)
        line = platform::formatf(i18n::T("change.key.mode"), shown, *old, octal(was.mode), octal(now.mode));
      else
        line = platform::formatf(i18n::T("change.key.unchanged"), shown, *old);
      files += line + "\n";
      continue;
    }

    if (sameContent && sameMode) continue;
    std::string label = shown;
    if (platform::startsWith(label, "/")) label.erase(0, 1);
    std::vector<std::string> modeLines;
    if (!sameMode) modeLines = {"old mode " + octal(was.mode), "new mode " + octal(now.mode)};
    auto diff = textDiff(was.content, now.content, was.exists ? "a/" + label : "/dev/null",
                         now.exists ? "b/" + label : "/dev/null", modeLines, colour);
    if (!diff) return platform::fail(diff.error());
    files += *diff;
  }

  const Identity after = identityAfter(plan, identity);
  std::string identityPart;
  if (after.name != identity.name || after.email != identity.email) {
    changed = true;
    auto diff =
        textDiff(identityText(identity), identityText(after), "git config --global", "git config --global", {}, colour);
    if (!diff) return platform::fail(diff.error());
    identityPart = *diff;
  }
  if (!changed) return std::string();
  return plan.identityFirst ? identityPart + files : files + identityPart;
}

}  // namespace change
