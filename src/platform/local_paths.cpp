/*
 * Builds each path by joining fixed names onto the given home directory, without looking up the
 * home itself. Files in the SSH and bindings directories go through sshDir and bindingsDir, so a
 * change there moves them all.
 */
#include "platform/local_paths.hpp"

#include "platform/fs.hpp"

namespace platform::local {

std::string sshDir(std::string_view home) { return fs::join(home, ".ssh"); }
std::string sshConfigPath(std::string_view home) { return fs::join(sshDir(home), "config"); }
std::string sshKeyPath(std::string_view home) { return fs::join(sshDir(home), "vault-ssh"); }
std::string sshCertPath(std::string_view home) { return fs::join(sshDir(home), "vault-ssh-cert.pub"); }
// This and the next three functions each spell out .tarn themselves, so a rename must touch all
// four.
std::string configPath(std::string_view home) { return fs::join(fs::join(home, ".tarn"), "config.yaml"); }
std::string serverFilePath(std::string_view home) { return fs::join(home, ".tarn/ssh_config"); }
std::string undoDir(std::string_view home) { return fs::join(home, ".tarn/undo"); }
std::string identityRecordPath(std::string_view home) { return fs::join(home, ".tarn/git-identity"); }
std::string bindingsDir(std::string_view home) { return fs::join(home, ".config/tarn/git"); }
std::string allowedSignersPath(std::string_view home) { return fs::join(bindingsDir(home), "allowed_signers"); }
std::string bindingsLockPath(std::string_view home) { return fs::join(bindingsDir(home), "bindings.lock"); }

}  // namespace platform::local
