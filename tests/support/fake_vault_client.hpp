// An in-memory VaultClient for unit tests: secrets in a map, folders derived
// from the paths, every call recorded, and failures on demand. Versions follow
// the server: every put adds one, a soft delete keeps them (and the name), a
// destroy drops all of it. Calls may come from several threads at once (the
// code under test runs independent ones side by side); each takes the
// client's lock, which a call made from inside another (or from a test's
// hook) may take again. With `kvVersion` set to KvVersion::kV1 it behaves as
// a version 1 mount does: no versions (getVersioned gives 0), putChecked is
// a plain put, a delete (remove or destroy) is for good.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vault/kv_client.hpp"

namespace testing_support {

class FakeVaultClient : public vault::VaultClient {
 public:
  std::map<std::string, vault::Secret> secrets;               // path -> fields
  std::vector<std::string> calls;                             // "get secret/a", "put secret/a", ...
  std::set<std::string> failing;                              // "get secret/a" fails (not as absent) when present
  std::set<std::string> deleted;                              // deleted secrets: still listed, read as absent
  std::map<std::string, std::vector<vault::Secret>> history;  // path -> every version written, oldest first
  std::set<std::string> denied;                               // "destroy secret/a": refused by the server's policy
  // Called before a putChecked compares versions: a test's "other writer".
  std::function<void(const std::string& path)> beforeCheckedPut;
  // Called before a remove or destroy takes effect: a test's other writer.
  std::function<void(const std::string& path)> beforeRemove;
  std::recursive_mutex mutex;
  vault::KvVersion mountVersion = vault::KvVersion::kV2;  // the version every path's mount has
  bool versionFails = false;                              // kvVersion fails (a server that cannot be asked)

  bool v1() const { return mountVersion == vault::KvVersion::kV1; }

  platform::Result<vault::KvVersion> kvVersion(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("version " + path);
    if (versionFails) return platform::fail("failed to learn the KV version of the mount holding " + path);
    return mountVersion;
  }

  uint64_t versionOf(const std::string& path) const {
    auto it = history.find(path);
    return it == history.end() ? 0 : it->second.size();
  }

  platform::Status remove(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("delete " + path);
    if (beforeRemove) beforeRemove(path);
    if (failing.count("delete " + path)) return platform::fail("vault kv delete failed: exit status 2");
    if (v1()) {
      secrets.erase(path);
      history.erase(path);
      return {};
    }
    if (secrets.erase(path) || history.count(path)) deleted.insert(path);
    return {};
  }

  platform::Status destroy(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("destroy " + path);
    if (beforeRemove) beforeRemove(path);
    if (failing.count("destroy " + path)) return platform::fail("vault kv metadata delete failed: exit status 2");
    if (denied.count("destroy " + path))
      return platform::fail(
          platform::Error("vault kv metadata delete failed: exit status 2", platform::ErrorKind::kDenied));
    secrets.erase(path);
    deleted.erase(path);
    history.erase(path);
    return {};
  }

  platform::Result<vault::VersionedSecret> getVersioned(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("getv " + path);
    if (failing.count("get " + path)) return platform::fail("vault kv get failed: exit status 2");
    auto it = secrets.find(path);
    if (v1()) return vault::VersionedSecret{it == secrets.end() ? vault::Secret{} : it->second, 0, it != secrets.end()};
    if (deleted.count(path) || it == secrets.end()) return vault::VersionedSecret{{}, versionOf(path), false};
    return vault::VersionedSecret{it->second, std::max<uint64_t>(versionOf(path), 1), true};
  }

  platform::Status putChecked(const std::string& path, const vault::Secret& data, uint64_t expected) override {
    std::lock_guard lock(mutex);
    calls.push_back("putc " + path + " " + std::to_string(expected));
    if (failing.count("put " + path)) return platform::fail("vault kv put failed: exit status 2");
    if (beforeCheckedPut) beforeCheckedPut(path);
    if (v1()) {
      store(path, data);
      return {};
    }
    uint64_t current = versionOf(path);
    if (current == 0 && secrets.count(path)) current = 1;  // seeded without history
    if (current != expected)
      return platform::fail(
          platform::Error("vault kv put failed: check-and-set parameter did not match the current version",
                          platform::ErrorKind::kConflict));
    store(path, data);
    return {};
  }

  // A write as the server takes it: a new version.
  void store(const std::string& path, const vault::Secret& data) {
    if (v1()) {
      secrets[path] = data;
      return;
    }
    auto& versions = history[path];
    if (versions.empty() && secrets.count(path)) versions.push_back(secrets[path]);
    versions.push_back(data);
    secrets[path] = data;
    deleted.erase(path);
  }

  platform::Result<vault::Secret> get(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("get " + path);
    return read(path);
  }

  // Recorded apart from get, so a test sees which reads are probes; fails
  // like get ("get secret/a" in `failing`).
  platform::Result<vault::Secret> getQuiet(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("getq " + path);
    return read(path);
  }

  platform::Result<vault::Secret> read(const std::string& path) {
    auto it = secrets.find(path);
    if (failing.count("get " + path)) return platform::fail("vault kv get failed: exit status 2");
    if (deleted.count(path))
      return platform::fail(
          platform::Error("vault kv get failed: " + path + " is deleted", platform::ErrorKind::kNotFound));
    if (it == secrets.end())
      return platform::fail(platform::Error("vault kv get failed: exit status 2", platform::ErrorKind::kNotFound));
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
      return platform::fail(platform::Error("vault kv list failed: exit status 2", platform::ErrorKind::kNotFound));
    return std::vector<std::string>(names.begin(), names.end());
  }

  platform::Status put(const std::string& path, const vault::Secret& data) override {
    std::lock_guard lock(mutex);
    calls.push_back("put " + path);
    if (failing.count("put " + path)) return platform::fail("vault kv put failed: exit status 2");
    store(path, data);
    return {};
  }
};

}  // namespace testing_support
