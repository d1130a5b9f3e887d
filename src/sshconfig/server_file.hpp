// The file of server blocks that the user's ~/.ssh/config includes, so that
// plain ssh (and scp, sftp, rsync, git, editors) reaches the configured
// servers as ec2-user with the signed certificate. Its first line has ssh run
// `tarn cert ensure` for those servers only (the originalhost test comes
// first, and ssh skips the exec once a test before it fails), so the
// certificate is renewed just before it is needed and never for other hosts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace sshconfig {

struct ServerFileInput {
  std::string tarnPath;  // the absolute path of the executable ssh runs
  std::string keyPath;   // the private key, "~/.ssh/vault-ssh" or absolute
  std::string certPath;  // its certificate, the same way
  bool agent = false;    // `cert ensure --agent`: renewals also go to the ssh-agent
  // Names the user already reaches some other way (lower-case name -> why):
  // a block of ours ahead of the user's own would take them over.
  std::map<std::string, std::string> taken;
};

// A server not written, and why ("name may contain only ...").
struct LeftOut {
  std::string name;
  std::string host;
  std::string why;
};

struct ServerFile {
  std::string text;
  std::vector<std::string> names;  // the servers written, in order
  std::vector<LeftOut> leftOut;
};

// The file for `servers` (name -> host): the Match line, then per server
//   Host <name>
//     HostName <host>
//     User ec2-user
//     IdentityFile <keyPath>
//     CertificateFile <certPath>
//     IdentitiesOnly yes
//     StrictHostKeyChecking accept-new
// A server whose name is not a plain alias (checkAlias) or whose host is not
// a plain host name (letters,
// digits, '.', '-', '_' and ':', not beginning with '-') is left out, and so
// is one whose name, in any case, is `taken` (ssh compares host names in
// lower case). With no
// server left there is no Match line either (ssh refuses an empty list).
// Fails, naming the field, when a path cannot be written so that ssh reads it
// back: see renderFilePath and ensureCommand.
platform::Result<ServerFile> renderServerFile(const std::map<std::string, std::string>& servers,
                                              const ServerFileInput& input);

// A path for IdentityFile or CertificateFile: '%' doubled (ssh expands
// tokens there), quoted as renderArgument does. "${" is refused: ssh reads
// it as a variable and there is no way to escape it.
platform::Result<std::string> renderFilePath(std::string_view field, std::string_view path);

// The shell command of the Match exec line, "<tarn> cert ensure [--agent]".
// ssh expands '%' tokens in it (so '%' is doubled) and runs it with the
// user's shell; a path with anything but letters, digits and "/._+-" goes in
// single quotes. Quotes, backslashes and control characters are refused:
// ssh versions split that line by different rules, and they differ there.
platform::Result<std::string> ensureCommand(std::string_view tarnPath, bool agent);

// The program the file's Match line runs, as ensureCommand wrote it (quotes
// taken off, '%' undoubled): what plain ssh to the servers depends on.
// Nothing when the file has no such line (no server, or not tarn's writing).
std::optional<std::string> ensureProgram(std::string_view text);

// Whether the file's Match line has `cert ensure` add to the agent.
bool ensuresWithAgent(std::string_view text);

}  // namespace sshconfig
