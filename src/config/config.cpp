#include "config/config.hpp"

#include "config/yaml_reader.hpp"
#include "platform/fs.hpp"

namespace config {
namespace {

constexpr const char* kNotFound = "config not found: run 'tarn init' first";

using yaml::Node;
using Kind = yaml::Node::Kind;

std::string kindOf(const Node& node) {
  switch (node.kind) {
    case Kind::Mapping: return "a mapping";
    case Kind::Sequence: return "a list";
    case Kind::Scalar: return "a scalar";
    default: return "nothing";
  }
}

std::string at(const Node& node) { return "line " + std::to_string(node.line) + ": "; }

platform::Error unsupportedAt(const Node& node) { return platform::Error(at(node) + node.text + " are not supported"); }

// A scalar as text; null reads as "".
platform::Result<std::string> textOf(const Node& node, const std::string& what) {
  if (node.kind == Kind::Null) return std::string();
  if (node.kind == Kind::Unsupported) return platform::fail(unsupportedAt(node));
  if (node.kind != Kind::Scalar) return platform::fail(at(node) + what + " must be a string, not " + kindOf(node));
  return node.text;
}

platform::Result<Config> decode(const Node& root) {
  Config cfg;
  if (root.kind == Kind::Null) return cfg;
  if (root.kind == Kind::Unsupported) return platform::fail(unsupportedAt(root));
  if (root.kind != Kind::Mapping) return platform::fail(at(root) + "the file must hold a mapping, not " + kindOf(root));
  for (const auto& [key, value] : root.entries) {
    if (key == "vault_addr") {
      auto addr = textOf(value, "vault_addr");
      if (!addr) return platform::fail(addr.error());
      cfg.VaultAddr = std::move(*addr);
    } else if (key == "servers") {
      if (value.kind == Kind::Null) continue;
      if (value.kind == Kind::Unsupported) return platform::fail(unsupportedAt(value));
      if (value.kind != Kind::Mapping) return platform::fail(at(value) + "servers must be a mapping, not " + kindOf(value));
      for (const auto& [name, hostNode] : value.entries) {
        auto host = textOf(hostNode, "the host of server " + name);
        if (!host) return platform::fail(host.error());
        cfg.Servers[name] = std::move(*host);
      }
    }
  }
  return cfg;
}

// A YAML double-quoted scalar: reads back as exactly this text, whatever it
// holds.
std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string DefaultPath() { return platform::fs::join(platform::fs::join(platform::fs::homeDir(), ".tarn"), "config.yaml"); }

platform::Result<Config> Parse(const std::string& text) {
  auto root = yaml::Parse(text);
  auto cfg = root ? decode(*root) : platform::Result<Config>(platform::fail(root.error()));
  if (!cfg) return platform::fail(cfg.error().wrap("invalid config"));
  return cfg;
}

std::string Encode(const Config& cfg) {
  std::string out = "vault_addr: " + quoted(cfg.VaultAddr) + "\n";
  if (cfg.Servers.empty()) return out + "servers: {}\n";
  out += "servers:\n";
  for (const auto& [name, host] : cfg.Servers) out += "  " + quoted(name) + ": " + quoted(host) + "\n";
  return out;
}

platform::Result<Config> Load() {
  auto data = platform::fs::readFile(DefaultPath());
  if (!data) return platform::fail(platform::Error(kNotFound, data.error().sysErrno));
  return Parse(*data);
}

platform::Status Save(const Config& cfg) {
  const std::string path = DefaultPath();
  if (auto s = platform::fs::mkdirAll(platform::fs::dirName(path), 0700); !s) return s;
  return platform::fs::writeFile(path, Encode(cfg), 0600);
}

bool Exists() { return platform::fs::exists(DefaultPath()); }

}  // namespace config
