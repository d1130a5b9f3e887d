// A throwaway environment for unit tests that run the test stand-ins: a temp
// directory with a bin/ holding links to chosen stand-ins (and python3, which
// they start with), PATH set to only that bin/, TMPDIR and the stand-ins' state
// directories inside it. The previous environment comes back on destruction.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scoped_env.hpp"

namespace testing_support {

class StandinEnv {
 public:
  explicit StandinEnv(const std::vector<std::string>& standins = {"vault"}) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/tarn-unit-XXXXXX";
    root = ::mkdtemp(pattern);
    bin = root + "/bin";
    tmp = root + "/tmp";
    vaultState = root + "/vault-state";
    for (const auto& d : {bin, tmp, vaultState}) fs::create_directories(d);
    const char* dir = std::getenv("TARN_STANDINS");
    std::string standinDir = dir ? dir : fs::path(__FILE__).parent_path().parent_path().string() + "/standins";
    for (const auto& name : standins) fs::create_symlink(standinDir + "/" + name, bin + "/" + name);
    for (const char* real : {"python3", "ssh-keygen"}) {
      if (auto p = which(real)) fs::create_symlink(*p, bin + "/" + real);
    }
    set("PATH", bin);
    set("TMPDIR", tmp);
    set("VAULT_STANDIN_DIR", vaultState);
    // The stand-in proves the client program's path.
    set("TARN_VAULT_TRANSPORT", "client");
  }

  ~StandinEnv() {
    env_.restore();
    std::error_code ec;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root, ec);
  }

  // Sets a variable for the life of this object.
  void set(const std::string& name, const std::string& value) { env_.set(name, value); }
  void unset(const std::string& name) { env_.unset(name); }

  void vaultLogin() { std::ofstream(vaultState + "/token").close(); }
  void vaultFile(const std::string& name, const std::string& content) {
    std::ofstream(vaultState + "/" + name) << content;
  }

  // The stand-in's call log, one JSON object per call.
  std::vector<nlohmann::json> vaultLog() const {
    std::vector<nlohmann::json> entries;
    std::ifstream in(vaultState + "/log.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
    return entries;
  }

  // Names in TMPDIR, sorted.
  std::vector<std::string> tmpEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root, bin, tmp, vaultState;

 private:
  static std::optional<std::string> which(const std::string& program) {
    std::istringstream dirs(savedPath());
    for (std::string dir; std::getline(dirs, dir, ':');) {
      std::string candidate = dir + "/" + program;
      // Skip wrapper scripts (version-manager shims need more than our PATH).
      if (::access(candidate.c_str(), X_OK) == 0 && !isScript(candidate)) return candidate;
    }
    return std::nullopt;
  }
  static bool isScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[2] = {};
    in.read(head, 2);
    return head[0] == '#' && head[1] == '!';
  }
  static std::string savedPath() {
    const char* p = std::getenv("PATH");
    return p ? p : "/usr/bin:/bin";
  }
  ScopedEnv env_;
};

}  // namespace testing_support
