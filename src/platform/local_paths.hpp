// Every file and directory of this machine that the program finds by a fixed
// name is named here, and only here, from the home directory the caller
// passes (platform::fs::homeDir(), or a test's own). The paths come out
// cleaned, as platform::fs::join gives them.
//
// Layout under $HOME:
//   .ssh/                     the user's SSH directory
//   .ssh/config               the OpenSSH client configuration
//   .ssh/vault-ssh            the key pair `tarn ssh` signs (and .pub)
//   .ssh/vault-ssh-cert.pub   its certificate
//   .tarn/config.yaml         this program's settings
//   .tarn/ssh_config          the server blocks ~/.ssh/config includes
//   .tarn/undo/               the saved sets `tarn git undo` puts back
//   .tarn/git-identity        whose profile and provider the global git identity is
//   .config/tarn/git/         the files of directories bound to an identity
//   .config/tarn/git/allowed_signers   the signers those directories trust
//   .config/tarn/git/bindings.lock     held by whoever changes the bindings
#pragma once

#include <string>
#include <string_view>

namespace platform::local {

std::string sshDir(std::string_view home);              // <home>/.ssh
std::string sshConfigPath(std::string_view home);       // <home>/.ssh/config
std::string sshKeyPath(std::string_view home);          // <home>/.ssh/vault-ssh
std::string sshCertPath(std::string_view home);         // <home>/.ssh/vault-ssh-cert.pub
std::string configPath(std::string_view home);          // <home>/.tarn/config.yaml
std::string serverFilePath(std::string_view home);      // <home>/.tarn/ssh_config
std::string undoDir(std::string_view home);             // <home>/.tarn/undo
std::string identityRecordPath(std::string_view home);  // <home>/.tarn/git-identity
std::string bindingsDir(std::string_view home);         // <home>/.config/tarn/git
std::string allowedSignersPath(std::string_view home);  // <home>/.config/tarn/git/allowed_signers
std::string bindingsLockPath(std::string_view home);    // <home>/.config/tarn/git/bindings.lock

}  // namespace platform::local
