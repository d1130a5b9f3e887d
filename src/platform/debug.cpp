#include "platform/debug.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/text.hpp"

namespace platform {

namespace {

constexpr std::string_view kMask = "***";

thread_local int callerDepth = 0;

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

bool isBase64Word(std::string_view w, size_t minimum) {
  if (w.size() < minimum) return false;
  for (char c : w)
    if (!isBase64Char(c)) return false;
  return true;
}

bool isAlnumWord(std::string_view w) {
  for (char c : w)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// True when `w` ends with an SSH key or certificate type ("ssh-ed25519",
// "ecdsa-sha2-nistp256", "sk-ssh-ed25519@openssh.com", "...-cert-v01@openssh.com"):
// the next word is then the key's body.
bool endsWithKeyType(std::string_view w) {
  const size_t start = w.find_last_of("=:");
  const std::string lower = toLower(start == std::string_view::npos ? w : w.substr(start + 1));
  return startsWith(lower, "ssh-") || startsWith(lower, "ecdsa-") || startsWith(lower, "sk-");
}

// True when a word is a token by its form: Vault's service, batch and
// recovery tokens, their older "s." form, GitHub's tokens and PATs.
bool looksLikeToken(std::string_view w) {
  for (std::string_view prefix : {"hvs.", "hvb.", "hvr.", "ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_"})
    if (startsWith(w, prefix) && w.size() > prefix.size()) return true;
  return startsWith(w, "s.") && w.size() >= 26 && isAlnumWord(w.substr(2));
}

// True when a NAME of NAME=VALUE speaks of something secret.
bool secretName(std::string_view name) {
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  const std::string lower = toLower(name);
  for (std::string_view word : {"token", "secret", "passw", "key", "cert", "signature", "credential", "private"})
    if (lower.find(word) != std::string::npos) return true;
  for (const std::string& part : split(lower, '_'))
    if (part == "pat" || part == "auth" || part == "pin") return true;
  return false;
}

// True when a word names a header whose value is a credential.
bool credentialHeader(std::string_view w) {
  const std::string lower = toLower(w);
  return lower == "authorization:" || lower == "x-vault-token:" || lower == "proxy-authorization:";
}

// Masks one word; `previous` is the word before it on the same line.
std::string maskWord(std::string_view w, std::string_view previous) {
  if (looksLikeToken(w)) return std::string(kMask);
  if (!previous.empty() && endsWithKeyType(previous) && isBase64Word(w, 16)) return std::string(kMask);
  if (isBase64Word(w, 48)) return std::string(kMask);
  if (const size_t eq = w.find('='); eq != std::string_view::npos && eq > 0) {
    const std::string_view name = w.substr(0, eq);
    const std::string_view value = w.substr(eq + 1);
    // "-" names standard input, where the value itself travels unseen.
    if (value == "-") return std::string(w);
    if (secretName(name) || looksLikeToken(value)) return std::string(name) + "=" + std::string(kMask);
  }
  return std::string(w);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool debugEnabled() {
  const char* value = std::getenv("TARN_DEBUG");
  return value && *value && std::string_view(value) != "0";
}

void debugLine(std::string_view subject, std::string_view what, std::string_view outcome,
               std::chrono::steady_clock::duration took) {
  if (!debugEnabled()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::string line = "tarn debug: ";
  line += withoutControls(subject);
  line += ": ";
  line += withoutControls(what);
  line += " -> ";
  line += withoutControls(outcome);
  line += " (" + std::to_string(ms) + " ms)\n";
  // One write, so lines from tasks running side by side never interleave.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

std::string debugMask(std::string_view text) {
  // Everything from a PEM block's first line on is a key or certificate.
  bool pem = false;
  if (const size_t begin = text.find("-----BEGIN"); begin != std::string_view::npos) {
    text = text.substr(0, begin);
    pem = true;
  }
  std::string out;
  std::string_view previous;
  bool maskRestOfLine = false;
  size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      if (text[i] == '\n') {
        maskRestOfLine = false;
        previous = {};
      } else if (maskRestOfLine && endsWith(out, kMask)) {
        ++i;  // one mask stands for the whole rest of the line
        continue;
      }
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && !isBlank(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    if (maskRestOfLine) {
      if (!endsWith(out, kMask)) out += kMask;
    } else {
      out += maskWord(word, previous);
      if (credentialHeader(word)) maskRestOfLine = true;
    }
    previous = word;
    i = end;
  }
  if (pem) out += kMask;
  return out;
}

std::string debugCommand(std::string_view program, const std::vector<std::string>& args) {
  auto quoted = [](std::string_view word) {
    if (word.empty()) return std::string("''");
    for (char c : word)
      if (!(isalnum(static_cast<unsigned char>(c)) ||
            std::string_view("-_./=:@,+%*").find(c) != std::string_view::npos))
        return shellQuote(word);
    return std::string(word);
  };
  std::string line = quoted(debugMask(program));
  for (const std::string& arg : args) {
    line += ' ';
    line += quoted(debugMask(arg));
  }
  return line;
}

DebugLineByCaller::DebugLineByCaller() { ++callerDepth; }
DebugLineByCaller::~DebugLineByCaller() { --callerDepth; }

bool debugLineByCaller() { return callerDepth > 0; }

}  // namespace platform
