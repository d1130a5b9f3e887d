/*
 * Turns the configured servers into the text of an ssh configuration file, and reads two facts
 * back out of such text. renderServerFile first brings both paths and the exec command into
 * written form and fails if one cannot be, then sorts the servers into written and left out, and
 * builds the Match line once the accepted names are known. ensureProgram and ensuresWithAgent get
 * only the text and depend on the exact form ensureCommand gives the command, so writer and
 * readers must change together.
 */
#include "sshconfig/server_file.hpp"

#include "platform/text.hpp"
#include "sshconfig/document.hpp"
#include "sshconfig/value.hpp"

namespace sshconfig {
namespace {

// The leading blank belongs to both constants: they are appended straight after the program, and
// the readers search for them with it.
constexpr std::string_view kEnsure = " cert ensure";
constexpr std::string_view kAgentFlag = " --agent";

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == ':';
}

bool isPlainPathChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// Why `name` cannot be a Host pattern of its own, empty when it can.
std::string nameRefusal(std::string_view name) {
  if (auto s = checkAlias(name); !s) {
    // checkAlias names the field "alias"; here it is the server's name.
    std::string_view why = s.error().message;
    // Six is the length of "alias " with its blank, so "alias may contain only ..." comes out as
    // "name may contain only ...".
    if (why.starts_with("alias ")) why.remove_prefix(6);
    return "name " + std::string(why);
  }
  return {};
}

std::string hostRefusal(std::string_view host) {
  if (host.empty()) return "host must not be empty";
  // Comes before the general character test, which would also refuse a control character but with
  // a less exact reason.
  if (auto c = platform::firstControl(host)) return "host " + std::string(platform::controlRefusal(*c));
  for (char c : host)
    if (!isHostChar(c)) return "host may contain only letters, digits, '.', '-', '_' and ':'";
  if (host.front() == '-') return "host must not begin with '-'";
  return {};
}

}  // namespace

platform::Result<std::string> renderFilePath(std::string_view field, std::string_view path) {
  if (path.find("${") != std::string_view::npos)
    return platform::fail(std::string(field) + " must not contain \"${\" (read as a variable)");
  // Doubling precedes quoting, so renderArgument sees the final characters: "/home/50%h/k" becomes
  // "/home/50%%h/k", and ssh does not put the home directory in place of "%h".
  std::string doubled;
  for (char c : path) {
    if (c == '%') doubled += '%';
    doubled += c;
  }
  return renderArgument(field, doubled);
}

platform::Result<std::string> ensureCommand(std::string_view tarnPath, bool agent) {
  if (tarnPath.empty() || tarnPath.front() != '/') return platform::fail("tarn path must be absolute");
  bool plain = true;
  for (char c : tarnPath) {
    if (platform::isControl(static_cast<unsigned char>(c)))
      return platform::fail("tarn path " + std::string(platform::controlRefusal(static_cast<unsigned char>(c))));
    if (c == '"' || c == '\'' || c == '\\') return platform::fail("tarn path must not contain quotes or backslashes");
    // The loop goes on after the first character that needs quoting, because a later one may still
    // have to be refused.
    plain = plain && isPlainPathChar(c);
  }
  // A single quote was refused above, so the path cannot close this quoting early. '%' is not a
  // plain character either: "/opt/50%/tarn" becomes '/opt/50%%/tarn'.
  std::string command = plain ? "" : "'";
  for (char c : tarnPath) {
    if (c == '%') command += '%';
    command += c;
  }
  if (!plain) command += '\'';
  command += kEnsure;
  if (agent) command += kAgentFlag;
  return command;
}

std::optional<std::string> ensureProgram(std::string_view text) {
  const Document doc = Document::parse(text);
  for (const auto& line : doc.lines()) {
    if (line.kind != LineKind::kKeyword || line.keyword != "match") continue;
    const auto& args = line.arguments;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] != "exec") continue;
      std::string_view command = args[i + 1];
      // The last match is the one ensureCommand appended; a directory name in the path may contain
      // the same words.
      const size_t ensure = command.rfind(kEnsure);
      if (ensure == std::string_view::npos) return std::nullopt;
      std::string_view quoted = command.substr(0, ensure);
      // The size test keeps a lone quote from counting as both the opening and the closing one.
      if (quoted.size() >= 2 && quoted.front() == '\'' && quoted.back() == '\'')
        quoted = quoted.substr(1, quoted.size() - 2);
      std::string program;
      for (size_t j = 0; j < quoted.size(); ++j) {
        program += quoted[j];
        // Skips the second of a pair, so "50%%" gives "50%", while a single '%' stays as it is.
        if (quoted[j] == '%' && j + 1 < quoted.size() && quoted[j + 1] == '%') ++j;
      }
      return program;
    }
  }
  return std::nullopt;
}

bool ensuresWithAgent(std::string_view text) {
  // The double quote that closes the exec argument is part of the search, so the flag counts only
  // at the very end of the command.
  return text.find(std::string(kEnsure) + std::string(kAgentFlag) + "\"") != std::string_view::npos;
}

platform::Result<ServerFile> renderServerFile(const std::map<std::string, std::string>& servers,
                                              const ServerFileInput& input) {
  auto key = renderFilePath("IdentityFile", input.keyPath);
  if (!key) return platform::fail(key.error());
  auto cert = renderFilePath("CertificateFile", input.certPath);
  if (!cert) return platform::fail(cert.error());
  auto command = ensureCommand(input.tarnPath, input.agent);
  if (!command) return platform::fail(command.error());

  ServerFile file;
  std::string blocks;
  for (const auto& [name, host] : servers) {
    std::string why = nameRefusal(name);
    if (why.empty()) why = hostRefusal(host);
    // A reason already found wins over `taken`. Only the server's name is lowered here, so the
    // keys of `taken` must arrive in lower case.
    if (auto t = input.taken.find(platform::toLower(name)); why.empty() && t != input.taken.end()) why = t->second;
    if (!why.empty()) {
      file.leftOut.push_back({name, host, std::move(why)});
      continue;
    }
    file.names.push_back(name);
    // The host goes in as it is, since hostRefusal let through nothing that needs quoting or
    // doubling; key and cert already carry theirs.
    blocks += "\nHost " + name + "\n  HostName " + host + "\n  User ec2-user\n  IdentityFile " + *key +
              "\n  CertificateFile " + *cert + "\n  IdentitiesOnly yes\n  StrictHostKeyChecking accept-new\n";
  }

  file.text =
      "# Written by `tarn ssh-config install` from the servers of ~/.tarn/config.yaml, and again by\n"
      "# `tarn init`; `tarn ssh-config remove` deletes it. Changes made here are lost.\n";
  if (!file.names.empty()) {
    std::string list;
    for (const auto& name : file.names) list += (list.empty() ? "" : ",") + name;
    // The command can stand in double quotes unescaped because ensureCommand refuses double quotes
    // and backslashes. The section sets no options: the first Host line ends it.
    file.text += "Match originalhost " + list + " exec \"" + *command + "\"\n";
  }
  file.text += blocks;
  return file;
}

}  // namespace sshconfig
