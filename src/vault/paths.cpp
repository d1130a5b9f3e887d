/*
 * Forms Vault paths by joining text, the deeper ones on top of profilePath or backupPath, so that
 * a change there moves everything below. Nothing is checked or escaped here: a slash inside a name
 * would add a level. Callers therefore have to check names before they ask for a path.
 */
#include "vault/paths.hpp"

namespace vault {

std::string profilePath(const std::string& profile) { return std::string(kProfileRoot) + "/" + profile; }

std::string providerPath(const std::string& profile, const std::string& provider) {
  return profilePath(profile) + "/" + provider;
}

std::string ghMappingPath(const std::string& profile) { return providerPath(profile, "github"); }

// The same path as profilePath("profiles"), so that name is taken by the backups.
std::string backupsFolder() { return std::string(kProfileRoot) + "/profiles"; }

std::string backupPath(const std::string& name) { return backupsFolder() + "/" + name; }

std::string backupPointerPath(const std::string& name) { return backupPath(name) + "/current"; }

std::string backupGenerationsPath(const std::string& name) { return backupPath(name) + "/generations"; }

// Name "work", generation "g1" and i = 0 give
// secret/tarn-cli/git/profiles/work/generations/g1/files/0. The "/generations/" part is spelled
// out again here and has to stay equal to backupGenerationsPath.
std::string backupFilePath(const std::string& name, const std::string& generation, size_t i) {
  return backupPath(name) + "/generations/" + generation + "/files/" + std::to_string(i);
}

std::string backupKeyFilePath(const std::string& name, const std::string& generation, size_t i) {
  return backupPath(name) + "/generations/" + generation + "/keys/" + std::to_string(i);
}

std::string backupIdentityPath(const std::string& name) { return backupPath(name) + "/git"; }

std::string backupHostPath(const std::string& name, size_t i) {
  return backupPath(name) + "/ssh/host-" + std::to_string(i);
}

std::string backupKeyPath(const std::string& name, size_t i) {
  return backupPath(name) + "/ssh/keys/" + std::to_string(i);
}

}  // namespace vault
