// An in-memory VaultClient for unit tests: secrets in a map, folders derived
// from the paths, every call recorded, and failures on demand. Calls may come
// from several threads at once (the code under test runs independent ones
// side by side); each takes the client's lock.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vault/kv_client.hpp"

namespace testing_support {

class FakeVaultClient : public vault::VaultClient {
 public:
  std::map<std::string, vault::Secret> secrets;  // path -> fields
  std::vector<std::string> calls;                // "get secret/a", "put secret/a", ...
  std::set<std::string> failing;                 // "get secret/a" fails (not as absent) when present
  std::set<std::string> deleted;                 // deleted secrets: still listed, read as absent
  std::mutex mutex;

  platform::Status remove(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("delete " + path);
    if (failing.count("delete " + path)) return platform::fail("vault kv delete failed: exit status 2");
    secrets.erase(path);
    return {};
  }

  platform::Result<vault::Secret> get(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("get " + path);
    auto it = secrets.find(path);
    if (failing.count("get " + path)) return platform::fail("vault kv get failed: exit status 2");
    if (deleted.count(path))
      return platform::fail(
          platform::Error("vault kv get failed: " + path + " is deleted", platform::ErrorKind::NotFound));
    if (it == secrets.end())
      return platform::fail(platform::Error("vault kv get failed: exit status 2", platform::ErrorKind::NotFound));
    return it->second;
  }

  // Entries directly under path, sorted, folders with a trailing "/".
  platform::Result<std::vector<std::string>> list(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("list " + path);
    std::set<std::string> names;
    std::string prefix = path + "/";
    std::set<std::string> paths = deleted;
    for (const auto& [p, _] : secrets) paths.insert(p);
    for (const auto& p : paths) {
      if (p.compare(0, prefix.size(), prefix) != 0) continue;
      std::string rest = p.substr(prefix.size());
      auto slash = rest.find('/');
      names.insert(slash == std::string::npos ? rest : rest.substr(0, slash + 1));
    }
    if (failing.count("list " + path)) return platform::fail("vault kv list failed: exit status 2");
    if (names.empty())
      return platform::fail(platform::Error("vault kv list failed: exit status 2", platform::ErrorKind::NotFound));
    return std::vector<std::string>(names.begin(), names.end());
  }

  platform::Status put(const std::string& path, const vault::Secret& data) override {
    std::lock_guard lock(mutex);
    calls.push_back("put " + path);
    if (failing.count("put " + path)) return platform::fail("vault kv put failed: exit status 2");
    secrets[path] = data;
    return {};
  }
};

}  // namespace testing_support
