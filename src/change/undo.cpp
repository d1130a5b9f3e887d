/*
 * Keeps copies of the files and git identity values a plan is about to replace, and turns them
 * back into a plan that restores them. saveUndo fills a temporary folder with numbered file copies
 * and a text manifest, renames it to a time-based name, then prunes. Reading goes the other way:
 * undoSetNames orders the folders, and readManifest rebuilds a Plan from a manifest and the copies
 * it refers to. manifestText and readManifest must agree on the line format, as must encode and
 * decode on the escaping. The folders under undoRoot are the only state shared between calls.
 */
#include "change/undo.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"

namespace change {
namespace {

// Copies in a set are named by decimal index, so this name cannot collide with one.
constexpr std::string_view kManifest = "manifest";
constexpr std::string_view kMagic = "tarn-undo 1";
// parseSetName rejects names with this prefix, so a half-written folder does not count as a set.
constexpr std::string_view kTempPrefix = ".tmp-";
// The manifest's second line: "sequence <n>", the set's place among the
// sets, one more than the highest there when it was saved. Sets are ordered
// by it, not by their folder's time, which follows the clock.
constexpr std::string_view kSequenceWord = "sequence";

// The sequence a manifest's text gives; nothing for a set saved before sets
// were numbered (or a manifest that cannot say).
std::optional<uint64_t> sequenceOf(std::string_view manifest) {
  auto lines = platform::split(manifest, '\n');
  if (lines.size() < 2 || lines[0] != kMagic) return std::nullopt;
  auto words = platform::split(lines[1], ' ');
  // Eighteen digits reach at most 999'999'999'999'999'999, which fits uint64_t with room for the
  // one that nextSequence adds.
  if (words.size() != 2 || words[0] != kSequenceWord || words[1].size() > 18) return std::nullopt;
  auto n = platform::parseDecimal(words[1], 999'999'999'999'999'999ULL);
  if (!n) return std::nullopt;
  return static_cast<uint64_t>(*n);
}

// Bytes outside printable ASCII, blanks and '%' become %XX, so that any path
// or value fits in one field of a manifest line.
std::string encode(std::string_view text) {
  // A blank separates fields and a newline separates lines, so neither may appear raw: "/home/a b"
  // becomes "/home/a%20b". '%' itself becomes "%25", which keeps decoding unambiguous.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: as a negative char, 0xC3 would give a negative index into kHex
  // instead of "%C3".
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reverses encode, and gives nothing for a damaged escape. Only upper-case hex digits are
// accepted, as encode writes them.
std::optional<std::string> decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "%4", i is 0 and the size 2, so 0 + 2 >= 2 refuses it, while
    // "%41" passes.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Steps over the two digits; the loop's own increment then moves past the escape.
    i += 2;
  }
  return out;
}

// These words are stored in manifests and read back by kindOf. A new kind needs an entry in both,
// or it is saved as "text".
std::string_view kindWord(FileKind kind) {
  switch (kind) {
    case FileKind::kPrivateKey:
      return "private";
    case FileKind::kPublicKey:
      return "public";
    case FileKind::kText:
      break;
  }
  return "text";
}

std::optional<FileKind> kindOf(std::string_view word) {
  if (word == "text") return FileKind::kText;
  if (word == "private") return FileKind::kPrivateKey;
  if (word == "public") return FileKind::kPublicKey;
  return std::nullopt;
}

// The content is checked as well as the planned kind, so a private key sitting at a path the plan
// treats as text or as a public key still gets a restricted copy.
bool isPrivate(const FileChange& change, const FileState& state) {
  return change.kind == FileKind::kPrivateKey || state.content.find("PRIVATE KEY") != std::string::npos;
}

// Creates `path` (which must not exist) with exactly `mode`, writes it whole
// and flushes it to disk.
platform::Status writeNew(const std::string& path, std::string_view data, mode_t mode) {
  // The file starts as 0600, so its bytes are not exposed before the final mode is set. O_EXCL
  // refuses an existing name, a symbolic link included.
  platform::fs::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return platform::fail(platform::pathError("open", path, errno));
  // The mode given to open is cut by the umask, while fchmod sets it exactly. Dropping write
  // permission here, as with 0400, does not affect the descriptor already open.
  if (::fchmod(fd.get(), mode) != 0) return platform::fail(platform::pathError("chmod", path, errno));
  if (auto s = platform::fs::writeAll(fd.get(), data); !s)
    return platform::fail(platform::pathError("write", path, s.error().sysErrno));
  if (::fsync(fd.get()) != 0) return platform::fail(platform::pathError("sync", path, errno));
  // Some filesystems report a failed write only at close, so its result counts too.
  if (fd.close() != 0) return platform::fail(platform::pathError("close", path, errno));
  return {};
}

// Flushes the folder's own entries: syncing a file does not by itself make its name in the folder
// durable. EINVAL is accepted because some filesystems cannot sync a folder.
platform::Status syncDir(const std::string& dir) {
  platform::fs::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return platform::fail(platform::pathError("open", dir, errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return platform::fail(platform::pathError("sync", dir, errno));
  return {};
}

platform::Result<std::vector<std::string>> entries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return platform::fail(platform::pathError("open", dir, errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure. Clearing errno first lets the two be told
  // apart.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // Taken before closedir, which may change errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) return platform::fail(platform::pathError("read", dir, err));
  return names;
}

// Removes a set's folder: the files in it, then the folder.
platform::Status removeSet(const std::string& dir) {
  auto names = entries(dir);
  if (!names) return platform::fail(names.error());
  // Sets are flat. A subfolder would make unlink fail and stop the removal with an error.
  for (const auto& name : *names) {
    std::string path = platform::fs::join(dir, name);
    if (::unlink(path.c_str()) != 0) return platform::fail(platform::pathError("remove", path, errno));
  }
  if (::rmdir(dir.c_str()) != 0) return platform::fail(platform::pathError("remove", dir, errno));
  return {};
}

// "20261215T143000Z" for now, in UTC.
std::string timeName() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
  return buffer;
}

// A set's name: the time, then "-N" (N >= 2) for the later sets of the same
// second. Gives the parts to order by, or nothing for any other name.
std::optional<std::pair<std::string, unsigned long>> parseSetName(std::string_view name) {
  constexpr size_t kTimeLength = 16;  // 20261215T143000Z
  if (name.size() < kTimeLength) return std::nullopt;
  for (size_t i = 0; i < kTimeLength; ++i) {
    const char c = name[i];
    // Checks the shape only: 'T' at index 8, 'Z' at index 15 and digits elsewhere. Months or hours
    // out of range are not refused.
    const bool ok = i == 8 ? c == 'T' : i == 15 ? c == 'Z' : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  std::string_view rest = name.substr(kTimeLength);
  unsigned long sequence = 1;
  if (!rest.empty()) {
    // Allows a dash and one to six digits without a leading zero, so "-2" passes and "-02" does
    // not.
    if (rest.size() < 2 || rest.size() > 7 || rest[0] != '-' || rest[1] == '0') return std::nullopt;
    auto number = platform::parseDecimal(rest.substr(1), 999'999);
    // A name without a suffix already counts as 1, so "-1" is refused. Keeping the suffix as a
    // number puts "-10" after "-2".
    if (!number || *number < 2) return std::nullopt;
    sequence = static_cast<unsigned long>(*number);
  }
  return std::pair{std::string(name.substr(0, kTimeLength)), sequence};
}

// Relies on undoSetNames giving the oldest first. It stops at the first folder it cannot remove.
platform::Status prune(const std::string& root) {
  auto names = undoSetNames(root);
  if (!names) return platform::fail(names.error());
  // Adding on the left avoids an unsigned underflow when there are fewer sets than kUndoKept. With
  // 12 sets and 10 kept, indexes 0 and 1 go.
  for (size_t i = 0; i + kUndoKept < names->size(); ++i) {
    if (auto s = removeSet(platform::fs::join(root, (*names)[i])); !s) return s;
  }
  // Folders of saves that were interrupted (the saver holds the SSH
  // configuration's lock, so none is being written now).
  auto all = entries(root);
  if (!all) return platform::fail(all.error());
  for (const auto& name : *all) {
    if (platform::startsWith(name, kTempPrefix)) {
      if (auto s = removeSet(platform::fs::join(root, name)); !s) return s;
    }
  }
  return {};
}

// `before` must match plan.files entry by entry, since the path and state come from one and the
// kind from the other.
std::string manifestText(const Plan& plan, const std::vector<FileState>& before, const Identity& identity,
                         uint64_t sequence) {
  std::string text = std::string(kMagic) + "\n" + std::string(kSequenceWord) + " " + std::to_string(sequence) + "\n";
  // A setting the plan leaves alone is left alone by the undo too.
  auto setting = [&](std::string_view key, const Setting& planned, const std::optional<std::string>& value) {
    // The action comes from the plan, but the value recorded is the one from before it. If the
    // plan sets a name where none was set, the line reads "user.name unset".
    std::string state = planned.action == Setting::Action::kKeep ? " keep"
                        : value                                  ? " set " + encode(*value)
                                                                 : " unset";
    text += std::string(key) + state + "\n";
  };
  setting("user.name", plan.userName, identity.name);
  setting("user.email", plan.userEmail, identity.email);
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const FileState& state = before[i];
    // A present file gives, for example, "file /home/a/.ssh/config text present 420 0": the mode
    // in decimal (0644 is 420), then the index that names its copy in the set.
    text += "file " + encode(state.path) + " " + std::string(kindWord(plan.files[i].kind));
    if (state.exists)
      text += platform::formatf(" present %s %d", std::to_string(state.mode), static_cast<int>(i));
    else
      text += " absent";
    text += "\n";
  }
  return text;
}

// Builds the plan that restores the set. One bad line or missing copy fails the whole read, so a
// partial plan is not returned.
platform::Result<Plan> readManifest(const std::string& dir) {
  const std::string path = platform::fs::join(dir, kManifest);
  auto text = platform::fs::readFile(path);
  if (!text) return platform::fail(text.error());
  auto bad = [&](size_t line) {
    return platform::fail(platform::formatf("%s: unreadable line %d", path, static_cast<int>(line)));
  };
  auto lines = platform::split(*text, '\n');
  // The text ends in a newline, which can leave an empty last piece that is not a line to parse.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty() || lines[0] != kMagic) return bad(1);
  Plan plan;
  bool sawName = false, sawEmail = false;
  for (size_t n = 1; n < lines.size(); ++n) {
    auto words = platform::split(lines[n], ' ');
    // The sequence is accepted on the second line only. Sets saved without one have another entry
    // there, which the code below reads.
    if (n == 1 && words[0] == kSequenceWord) {
      if (!sequenceOf(*text)) return bad(n + 1);
      continue;
    }
    if (words[0] == "user.name" || words[0] == "user.email") {
      Setting setting;
      if (words.size() == 2 && words[1] == "keep") {
        setting.action = Setting::Action::kKeep;
      } else if (words.size() == 2 && words[1] == "unset") {
        setting.action = Setting::Action::kUnset;
      } else if (words.size() == 3 && words[1] == "set") {
        auto value = decode(words[2]);
        if (!value) return bad(n + 1);
        setting = Setting{.action = Setting::Action::kSet, .value = std::move(*value)};
      } else {
        return bad(n + 1);
      }
      setting.failure = "failed to put back git " + words[0];
      (words[0] == "user.name" ? plan.userName : plan.userEmail) = std::move(setting);
      (words[0] == "user.name" ? sawName : sawEmail) = true;
      continue;
    }
    if (words[0] != "file" || words.size() < 4) return bad(n + 1);
    auto filePath = decode(words[1]);
    auto kind = kindOf(words[2]);
    if (!filePath || !platform::startsWith(*filePath, "/") || !kind) return bad(n + 1);
    // An absent file's change is put in the plan without content or mode, which makes the undo
    // remove that path.
    FileChange change{.path = *filePath, .kind = *kind, .failure = "failed to put back " + *filePath};
    if (words[3] == "absent" && words.size() == 4) {
      plan.put(std::move(change));
      continue;
    }
    if (words[3] != "present" || words.size() != 6) return bad(n + 1);
    char* end = nullptr;
    unsigned long mode = std::strtoul(words[4].c_str(), &end, 10);
    // The mode is read as decimal, as manifestText writes it. 07777 is 4095, so anything larger is
    // refused, as are trailing characters.
    if (words[4].empty() || *end != '\0' || mode > 07777) return bad(n + 1);
    const std::string& stored = words[5];
    // With digits only, the name can hold neither '/' nor "..", so the copy is read from inside
    // the set's folder.
    if (stored.empty() || stored.find_first_not_of("0123456789") != std::string::npos) return bad(n + 1);
    auto content = platform::fs::readFile(platform::fs::join(dir, stored));
    if (!content) return platform::fail(content.error());
    change.content = std::move(*content);
    change.mode = static_cast<mode_t>(mode);
    change.exactMode = true;
    plan.put(std::move(change));
  }
  // Both settings must have appeared, even if as "keep", so a manifest cut short before them is
  // refused.
  if (!sawName || !sawEmail) return bad(lines.size());
  return plan;
}

// One more than the highest sequence of the sets under `root` (1 for the first).
platform::Result<uint64_t> nextSequence(const std::string& root) {
  auto all = entries(root);
  if (!all) return platform::fail(all.error());
  uint64_t highest = 0;
  for (const auto& name : *all) {
    if (!parseSetName(name)) continue;
    auto manifest = platform::fs::readFileIfExists(platform::fs::join(platform::fs::join(root, name), kManifest));
    // A read failure stops the save: skipping the set could give the new one a number no higher
    // than an existing one.
    if (!manifest) return platform::fail(manifest.error());
    if (!*manifest) continue;
    // Unnumbered sets do not count. Sets with 4, none and 7 give 8.
    if (auto n = sequenceOf(**manifest); n && *n > highest) highest = *n;
  }
  return highest + 1;
}

}  // namespace

platform::Result<std::string> undoRoot() {
  std::string home = platform::fs::homeDir();
  if (home.empty()) return platform::fail("$HOME is not defined");
  return platform::local::undoDir(home);
}

platform::Result<std::vector<std::string>> undoSetNames(const std::string& root) {
  auto all = entries(root);
  if (!all) {
    // The folder is first created by saveUndo, so a missing one means there are no sets yet.
    if (all.error().sysErrno == ENOENT) return std::vector<std::string>{};
    return platform::fail(all.error());
  }
  // Numbered sets by their number; those saved before sets were numbered
  // come first (they are older than any numbered one), by their folder's time.
  struct Entry {
    // The defaulted comparison goes through the members in this order, so reordering them changes
    // which sets are pruned. An empty optional sorts before any number, which puts unnumbered sets
    // first.
    std::optional<uint64_t> sequence;
    std::pair<std::string, unsigned long> time;
    std::string name;
    auto operator<=>(const Entry&) const = default;
  };
  std::vector<Entry> sets;
  for (auto& name : *all) {
    auto time = parseSetName(name);
    if (!time) continue;
    auto manifest = platform::fs::readFile(platform::fs::join(platform::fs::join(root, name), kManifest));
    // An unreadable manifest does not fail the listing; its set sorts among the unnumbered ones.
    std::optional<uint64_t> sequence = manifest ? sequenceOf(*manifest) : std::nullopt;
    sets.push_back(Entry{sequence, std::move(*time), std::move(name)});
  }
  std::sort(sets.begin(), sets.end());
  std::vector<std::string> names;
  for (auto& set : sets) names.push_back(std::move(set.name));
  return names;
}

platform::Result<std::string> saveUndo(const Plan& plan, const std::vector<FileState>& before,
                                       const Identity& identity) {
  auto root = undoRoot();
  if (!root) return platform::fail(root.error());
  auto failed = [](const platform::Error& e) { return platform::fail(e.wrap("failed to save undo set")); };
  // Must come before nextSequence, which fails if the folder does not exist.
  if (auto s = platform::fs::mkdirAll(*root, 0700); !s) return failed(s.error());
  auto sequence = nextSequence(*root);
  if (!sequence) return failed(sequence.error());

  // Filled in a private folder that only becomes a set by its rename.
  std::string pattern = platform::fs::join(*root, std::string(kTempPrefix) + "XXXXXX");
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy. The folder
  // lies under the root so that the later rename stays in one folder.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return failed(platform::pathError("mkdir", pattern, errno));
  const std::string temp = buffer.data();
  auto fill = [&]() -> platform::Status {
    for (size_t i = 0; i < plan.files.size() && i < before.size(); ++i) {
      const FileState& state = before[i];
      if (!state.exists) continue;
      // The owner can always read the copy back; a private key's copy is
      // never more readable than 0600.
      mode_t mode = isPrivate(plan.files[i], state) ? (state.mode & 0600) | 0400 : (state.mode & 0777) | 0400;
      if (auto s = writeNew(platform::fs::join(temp, std::to_string(i)), state.content, mode); !s) return s;
    }
    if (auto s = writeNew(platform::fs::join(temp, kManifest), manifestText(plan, before, identity, *sequence), 0600);
        !s)
      return s;
    return syncDir(temp);
  };
  if (auto s = fill(); !s) {
    // The result is ignored so that the first error is the one reported. Anything left behind is
    // dropped by a later prune.
    removeSet(temp);
    return failed(s.error());
  }

  const std::string base = timeName();
  std::string final;
  // This number is the name's suffix for sets of the same second, separate from the manifest's
  // sequence.
  for (int sequence = 1;; ++sequence) {
    std::string name = sequence == 1 ? base : base + "-" + std::to_string(sequence);
    final = platform::fs::join(*root, name);
    // RENAME_NOREPLACE is needed because a plain rename may replace an existing empty folder. A
    // taken name gives EEXIST and the next suffix is tried, up to "-1000".
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) break;
    int err = errno;
    if (err == EEXIST && sequence < 1000) continue;
    removeSet(temp);
    return failed(platform::Error("rename " + temp + " " + final + ": " + platform::errnoText(err), err));
  }
  // Makes the rename itself durable; the contents were flushed before it.
  if (auto s = syncDir(*root); !s) return failed(s.error());
  // The new set has the highest sequence, so it is among those kept. If pruning fails, the error
  // is returned although the new set is already in place.
  if (auto s = prune(*root); !s) return platform::fail(s.error().wrap("failed to drop old undo sets"));
  return final;
}

platform::Result<std::optional<UndoSet>> latestUndo() {
  auto root = undoRoot();
  if (!root) return platform::fail(root.error());
  auto names = undoSetNames(*root);
  if (!names) return platform::fail(names.error().wrap("failed to read undo sets"));
  if (names->empty()) return std::optional<UndoSet>{};
  // The names run oldest first, so the last is the newest. Only its manifest is parsed into a
  // plan, so a damaged older set does not block an undo.
  std::string dir = platform::fs::join(*root, names->back());
  auto plan = readManifest(dir);
  if (!plan) return platform::fail(plan.error().wrap("failed to read undo set"));
  return std::optional<UndoSet>(UndoSet{.dir = std::move(dir), .plan = std::move(*plan)});
}

platform::Result<std::vector<UndoSet>> undoSets() {
  auto root = undoRoot();
  if (!root) return platform::fail(root.error());
  auto names = undoSetNames(*root);
  if (!names) return platform::fail(names.error().wrap("failed to read undo sets"));
  std::vector<UndoSet> sets;
  for (auto name = names->rbegin(); name != names->rend(); ++name) {
    std::string dir = platform::fs::join(*root, *name);
    auto plan = readManifest(dir);
    if (!plan) return platform::fail(plan.error().wrap("failed to read undo set"));
    sets.push_back(UndoSet{.dir = std::move(dir), .plan = std::move(*plan)});
  }
  return sets;
}

std::string undoSetTime(const UndoSet& set) {
  const size_t slash = set.dir.rfind('/');
  // Takes the folder's last path component. Sets of the same second give the same text, since the
  // "-N" suffix is parsed apart from the time.
  auto parsed = parseSetName(slash == std::string::npos ? set.dir : set.dir.substr(slash + 1));
  if (!parsed) return {};
  const std::string& t = parsed->first;  // 20261215T143000Z
  // The offsets skip the 'T' at index 8: 9, 11 and 13 are the hours, minutes and seconds.
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(9, 2) + ":" + t.substr(11, 2) +
         ":" + t.substr(13, 2) + "Z";
}

// The set before it then becomes the latest. Its number can be used again: after set 8 is dropped,
// with 7 the highest left, the next save is 8, still in order.
platform::Status discardUndo(const UndoSet& set) {
  if (auto s = removeSet(set.dir); !s) return platform::fail(s.error().wrap("failed to remove undo set"));
  return {};
}

}  // namespace change
