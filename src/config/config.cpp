#include "config/config.hpp"

#include <yaml-cpp/yaml.h>

#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace config {
namespace {

constexpr const char* kNotFound = "config not found: run 'tarn init' first";

std::string decoderMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (platform::startsWith(what, "yaml-cpp: ")) what.remove_prefix(10);
  return std::string(what);
}

std::string kindOf(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Scalar: return "a scalar";
    default: return "nothing";
  }
}

std::string position(const YAML::Node& node) {
  return "line " + std::to_string(node.Mark().line + 1);
}

// A scalar as text; null reads as "".
platform::Result<std::string> textOf(const YAML::Node& node, const std::string& what) {
  if (!node || node.IsNull()) return std::string();
  if (!node.IsScalar())
    return platform::fail(position(node) + ": " + what + " must be a string, not " + kindOf(node));
  return node.Scalar();
}

platform::Result<Config> decode(const YAML::Node& root) {
  Config cfg;
  if (!root || root.IsNull()) return cfg;
  if (!root.IsMap()) return platform::fail(position(root) + ": the file must hold a mapping, not " + kindOf(root));
  for (const auto& entry : root) {
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    if (key == "vault_addr") {
      auto addr = textOf(entry.second, "vault_addr");
      if (!addr) return platform::fail(addr.error());
      cfg.VaultAddr = std::move(*addr);
    } else if (key == "servers") {
      const YAML::Node servers = entry.second;
      if (!servers || servers.IsNull()) continue;
      if (!servers.IsMap())
        return platform::fail(position(servers) + ": servers must be a mapping, not " + kindOf(servers));
      for (const auto& server : servers) {
        auto name = textOf(server.first, "a server name");
        if (!name) return platform::fail(name.error());
        auto host = textOf(server.second, "the host of server " + *name);
        if (!host) return platform::fail(host.error());
        cfg.Servers[*name] = std::move(*host);
      }
    }
  }
  return cfg;
}

}  // namespace

std::string DefaultPath() { return platform::fs::join(platform::fs::join(platform::fs::homeDir(), ".tarn"), "config.yaml"); }

platform::Result<Config> Parse(const std::string& yaml) {
  platform::Result<Config> cfg;
  try {
    cfg = decode(YAML::Load(yaml));
  } catch (const std::exception& e) {
    cfg = platform::fail(decoderMessage(e));
  }
  if (!cfg) return platform::fail(cfg.error().wrap("invalid config"));
  return cfg;
}

std::string Encode(const Config& cfg) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "vault_addr" << YAML::Value << cfg.VaultAddr;
  out << YAML::Key << "servers" << YAML::Value;
  if (cfg.Servers.empty()) {
    out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
  } else {
    out << YAML::BeginMap;
    for (const auto& [name, host] : cfg.Servers) out << YAML::Key << name << YAML::Value << host;
    out << YAML::EndMap;
  }
  out << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

platform::Result<Config> Load() {
  auto data = platform::fs::readFile(DefaultPath());
  if (!data) return platform::fail(platform::Error(kNotFound, data.error().sys_errno));
  return Parse(*data);
}

platform::Status Save(const Config& cfg) {
  const std::string path = DefaultPath();
  if (auto s = platform::fs::mkdirAll(platform::fs::dirName(path), 0700); !s) return s;
  return platform::fs::writeFile(path, Encode(cfg), 0600);
}

bool Exists() { return platform::fs::exists(DefaultPath()); }

}  // namespace config
