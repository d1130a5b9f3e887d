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

// Shifts of 9, 6, 3 and 0 take three bits each, so the result has four digits, with set-uid,
// set-gid and sticky in the first: mode 0640 gives "0640". Higher bits, such as the file type, are
// dropped.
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
      // Steps past ESC and '[', then runs to the final byte of the sequence, one in '@' to '~',
      // which the outer ++i passes over. For "\033[36m@@" the 'm' ends the skip and "@@" is left.
      // A sequence cut off by the end of the line is dropped.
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
  // Has a meaning only while `exists` is true; describe compares modes when both sides exist.
  mode_t mode = 0;
};

// A change without content is a removal, so the result is an empty After. Otherwise an exact mode
// is taken as given, an existing file keeps its own mode, and a new file loses the umask bits:
// 0666 under umask 022 becomes 0644.
After afterOf(const FileChange& change, const FileState& before) {
  if (!change.content) return {};
  mode_t mode = change.exactMode ? change.mode & 07777
                : before.exists  ? before.mode
                                 : change.mode & 07777 & ~platform::fs::currentUmask();
  return After{.exists = true, .content = *change.content, .mode = mode};
}

// Both the old and the new content are searched, because a diff would show lines of either side.
bool isKey(const FileChange& change, const FileState& before) {
  // A key is never shown as text, whatever the plan calls the file.
  auto looksPrivate = [](std::string_view text) { return text.find("PRIVATE KEY") != std::string_view::npos; };
  return change.kind != FileKind::kText || looksPrivate(before.content) ||
         (change.content && looksPrivate(*change.content));
}

// The content in a file of a private temporary folder, for a program to read.
class PrivateCopy {
 public:
  // The content goes into a new file in a folder of its own. A failure at any step returns early,
  // and what was already made goes with `copy`.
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

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes of Base64 text (line breaks and padding skipped), or nothing when
// another character is in it.
std::optional<std::string> unbase64(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '=') continue;
    size_t value = kBase64.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = bits << 6 | static_cast<uint32_t>(value);
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

std::string base64(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    if (i + 2 < data.size()) n |= static_cast<unsigned char>(data[i + 2]);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

// One length-prefixed string of the SSH wire format, taken off the front.
std::optional<std::string_view> wireString(std::string_view& rest) {
  if (rest.size() < 4) return std::nullopt;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(rest[i]);
  rest.remove_prefix(4);
  if (rest.size() < size) return std::nullopt;
  std::string_view out = rest.substr(0, size);
  rest.remove_prefix(size);
  return out;
}

// "ssh-ed25519 AAAA..." from the clear header of an OpenSSH private key (the
// public half is stored there unencrypted, also when a passphrase locks the
// rest), or nothing for a key of another format.
std::optional<std::string> publicFromHeader(std::string_view content) {
  constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
  size_t begin = content.find(kBegin);
  if (begin == std::string_view::npos) return std::nullopt;
  begin += kBegin.size();
  size_t end = content.find(kEnd, begin);
  if (end == std::string_view::npos) return std::nullopt;
  auto bytes = unbase64(content.substr(begin, end - begin));
  constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
  if (!bytes || !platform::startsWith(*bytes, kMagic)) return std::nullopt;
  std::string_view rest = std::string_view(*bytes).substr(kMagic.size());
  for (int i = 0; i < 3; ++i)  // cipher, key derivation and its options
    if (!wireString(rest)) return std::nullopt;
  if (rest.size() < 4) return std::nullopt;
  rest.remove_prefix(4);  // the number of keys
  auto blob = wireString(rest);
  if (!blob) return std::nullopt;
  std::string_view inBlob = *blob;
  auto type = wireString(inBlob);
  if (!type || type->empty() || platform::firstControl(*type) || type->find(' ') != std::string_view::npos)
    return std::nullopt;
  return std::string(*type) + " " + base64(*blob);
}

// ssh-keygen on a text given on its standard input: no copy of a key is ever
// in a file, so nothing is left behind whatever stops tarn.
platform::RunResult keygen(std::vector<std::string> args, const std::string& input) {
  platform::RunSpec call{.program = "ssh-keygen",
                         .args = std::move(args),
                         .in = platform::StreamMode::kCollect,
                         .out = platform::StreamMode::kCollect,
                         .err = platform::StreamMode::kNull,
                         .input = input};
  return platform::run(call);
}

// "256 SHA256:... comment (ED25519)" as ssh-keygen -l prints it, or the
// no-fingerprint text when it cannot read the key. A private key's public half
// comes from ssh-keygen -y (with its comment) or, for a key locked by a
// passphrase, from the key's clear header.
platform::Result<std::string> fingerprint(const std::string& content) {
  std::string publicLine = content;
  if (content.find("PRIVATE KEY") != std::string::npos) {
    auto derived = keygen({"-y", "-P", "", "-f", "/dev/stdin"}, content);
    if (derived.exitCode < 0) return platform::fail(derived.error->wrap("failed to fingerprint key"));
    if (derived.ok() && !platform::trimSpace(derived.out).empty()) {
      publicLine = derived.out;
    } else if (auto header = publicFromHeader(content)) {
      publicLine = *header + "\n";
    } else {
      return i18n::T("change.key.unreadable");
    }
  }
  auto result = keygen({"-l", "-f", "-"}, publicLine);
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

// An unset value gives no line, so setting it for the first time shows as an added line. Removing
// control characters keeps each value on one line.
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
    // The slash after `root` keeps /home/annex/x from matching a home of /home/ann, and leaves the
    // home folder itself unshortened. /home/ann/.ssh/config becomes ~/.ssh/config.
    if (root != "/" && platform::startsWith(path, root + "/")) shown = "~" + path.substr(root.size());
  }
  return hasControl(shown) ? platform::quote(shown) : shown;
}

platform::Result<std::string> describe(const Plan& plan, const std::vector<FileState>& before, const Identity& identity,
                                       const std::string& home, bool colour) {
  // Set by a difference in a file or in the identity. Unchanged keys add lines to `files` without
  // setting it, so the end can return an empty text although `files` is not empty.
  bool changed = false;
  std::string files;
  for (size_t i = 0; i < plan.files.size() && i < before.size(); ++i) {
    const FileChange& change = plan.files[i];
    const FileState& was = before[i];
    const After now = afterOf(change, was);
    const bool sameContent = was.exists == now.exists && was.content == now.content;
    // Creating or removing a file is not a change of mode, so modes count only when the file
    // exists on both sides.
    const bool sameMode = !was.exists || !now.exists || was.mode == now.mode;
    changed = changed || !sameContent || !sameMode;
    const std::string shown = displayPath(change.path, home);

    if (isKey(change, was)) {
      // `old` is filled when the file existed, `fresh` when there is new content that differs. The
      // branches below read each one only in cases where it was filled. For a change of mode alone
      // ssh-keygen runs once.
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
      // A removal planned for a key that is not there leaves nothing to report.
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
    // Without this an absolute path would read "a//etc/x". A path under home becomes
    // "a/~/.ssh/config".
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
