// The host block written for one provider of an applied profile.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace sshconfig {

struct HostBlockFields {
  std::string alias;         // the "Host" pattern
  std::string hostName;      // the real host
  std::string user;          // the login name
  std::string identityFile;  // the private key, e.g. "~/.ssh/tarn_work_github"
};

// The seven lines, each ended by "\n":
//   Host <alias>
//     HostName <hostName>
//     User <user>
//     IdentityFile <identityFile>
//     IdentitiesOnly yes
//     ServerAliveInterval 60
//     ServerAliveCountMax 30
// Alias and host name are trimmed of blanks first (trimBlanks) and checked
// with checkAlias / renderHostName; user and identity file are written with
// renderUser / renderIdentityFile. Ordinary values are written as they are.
// The first refused field fails the whole block with that field's error;
// empty fields are refused too, so defaults are the caller's to fill in.
platform::Result<std::string> buildHostBlock(const HostBlockFields& fields);

}  // namespace sshconfig
