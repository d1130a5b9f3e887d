/*
 * Works out the parts of allowed-signers entries and keeps the shared file current, with a
 * binding's line marked by its tag. signerTag turns a directory into that tag; updateSigners finds
 * the line by it as the last word, and mergedSignersPath names a file after it. updateSigners
 * writes the line it is given unchecked, so principalProblem and publicKeyFields have to pass its
 * parts first.
 */
#include "git/allowed_signers.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "git/bind.hpp"
#include "gitconfig/run.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace git {

std::string signerTag(const std::string& dir) {
  std::string name = bindingFileName(dir);
  // The suffix is cut by length, not compared, so bindingFileName must end in it.
  return "tarn-" + name.substr(0, name.size() - gitconfig::kBindingFileSuffix.size());
}

std::string principalProblem(std::string_view email) {
  if (email.empty()) return "must not be empty when signing";
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as control
  // characters.
  for (unsigned char c : email) {
    if (c <= 0x20 || c == 0x7f) return "must not contain blanks or control characters";
    if (std::string_view("\",*?!").find(static_cast<char>(c)) != std::string_view::npos)
      return platform::formatf("must not contain %q", std::string(1, static_cast<char>(c)));
  }
  if (email.front() == '#') return "must not begin with '#'";
  return {};
}

platform::Result<std::string> publicKeyFields(std::string_view stored) {
  std::string_view line = platform::trimSpace(stored);
  if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos)
    return platform::fail("must be a single line");
  auto parts = platform::fields(line);
  auto all = [](std::string_view s, std::string_view allowed) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
    });
  };
  // In "no-pty ssh-ed25519 AAAA" the second word holds a '-', which is not allowed there, so a
  // line with options in front is refused.
  if (parts.size() < 2 || !all(parts[0], "@.-") || !all(parts[1], "+/="))
    return platform::fail("not an OpenSSH public key line (\"<type> <base64> [comment]\")");
  return parts[0] + " " + parts[1];
}

platform::Status updateSigners(const gitconfig::BindPaths& bp, const std::string& tag, const std::string* line) {
  auto read = platform::fs::readFileIfExists(bp.allowedSigners);
  if (!read) return platform::fail(read.error().wrap("failed to read allowed signers"));
  // Nothing to remove and nothing to add: no empty file is created.
  if (!*read && !line) return {};
  const std::string content = std::move(*read).value_or(std::string());
  std::string kept;
  bool dropped = false;
  // Each piece keeps its line feed, so kept lines are copied byte for byte; the views point into
  // content, which must outlive the loop.
  for (std::string_view rest = content; !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view piece = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    rest.remove_prefix(piece.size());
    auto words = platform::fields(piece);
    if (!words.empty() && words.back() == tag) {
      dropped = true;
      continue;
    }
    kept += piece;
  }
  if (!line && !dropped) return {};
  if (line) {
    // A last line without a line feed would otherwise run into the new one.
    if (!kept.empty() && !kept.ends_with('\n')) kept += '\n';
    kept += *line;
  }
  if (auto s = platform::fs::replaceTrustedFile(bp.allowedSigners, kept, 0644); !s)
    return platform::fail(s.error().wrap("failed to write allowed signers"));
  return {};
}

std::string mergedSignersPath(const gitconfig::BindPaths& bp, const std::string& tag) {
  return platform::fs::join(bp.dir, tag + ".allowed_signers");
}

platform::Result<std::optional<std::string>> usersSigners(const std::string& dir, const gitconfig::BindPaths& bp) {
  // git's value is asked for from a directory that exists; "/" stands in for one not made yet.
  const std::string where = platform::fs::exists(dir) ? dir : std::string("/");
  auto run = gitconfig::lookup({.key = "gpg.ssh.allowedSignersFile", .from = where, .options = {"--type=path"}});
  if (!run.ok()) return std::optional<std::string>();  // not set
  const std::string path = std::string(platform::trimSpace(run.out));
  if (path.empty() || path == bp.allowedSigners || path.starts_with(bp.dir + "/")) return std::optional<std::string>();
  auto content = platform::fs::readFileIfExists(path);
  if (!content) return platform::fail(content.error().wrap("failed to read the allowed signers file " + path));
  return content;
}

}  // namespace git
