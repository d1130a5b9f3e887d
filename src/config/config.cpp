#include "config/config.hpp"

#include <cstdint>
#include <optional>

#include "config/yaml_library.hpp"
#include "config/yaml_reader.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"

namespace config {
namespace {

constexpr const char* kNotFound = "config not found: run 'tarn init' first";

using yaml::Node;
using Kind = yaml::Node::Kind;

std::string kindOf(const Node& node) {
  switch (node.kind) {
    case Kind::Mapping:
      return "a mapping";
    case Kind::Sequence:
      return "a list";
    case Kind::Scalar:
      return "a scalar";
    default:
      return "nothing";
  }
}

std::string at(const Node& node) { return "line " + std::to_string(node.line) + ": "; }

// Whether a node can be read as text: a scalar, or null (read as "").
bool isText(const Node& node) { return node.kind == Kind::Null || node.kind == Kind::Scalar; }

platform::Error notText(const Node& node, const std::string& what) {
  return platform::Error(at(node) + what + " must be a string, not " + kindOf(node));
}

// Takes the strings out of the tree rather than copying them.
platform::Result<Config> decode(Node&& root) {
  Config cfg;
  if (root.kind == Kind::Null) return cfg;
  if (root.kind != Kind::Mapping) return platform::fail(at(root) + "the file must hold a mapping, not " + kindOf(root));
  for (auto& [key, value] : root.entries) {
    if (key == "vault_addr") {
      if (!isText(value)) return platform::fail(notText(value, "vault_addr"));
      cfg.vaultAddr = std::move(value.text);
    } else if (key == "vault_transport") {
      if (!isText(value)) return platform::fail(notText(value, "vault_transport"));
      cfg.vaultTransport = std::move(value.text);
    } else if (key == "servers") {
      if (value.kind == Kind::Null) continue;
      if (value.kind != Kind::Mapping)
        return platform::fail(at(value) + "servers must be a mapping, not " + kindOf(value));
      for (auto& [name, hostNode] : value.entries) {
        if (!isText(hostNode)) return platform::fail(notText(hostNode, "the host of server " + name));
        // Saved files list the servers in order: the hint makes each insertion O(1).
        cfg.servers.emplace_hint(cfg.servers.end(), std::move(name), std::move(hostNode.text));
      }
    }
  }
  return cfg;
}

// A YAML double-quoted scalar on one line that reads back as exactly this
// text: quotes, backslashes and every character YAML does not take as it is
// (controls, the C1 range, line and paragraph separators, the byte order
// mark, non-characters) are escaped. The text must be valid UTF-8.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    auto decoded = platform::decodeUTF8(text, i);
    uint32_t cp = decoded ? decoded->first : 0xFFFD;
    size_t len = decoded ? decoded->second : 1;
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
          out += "\\x";
          platform::appendHex(out, cp, 2);
        } else if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || (cp >= 0xFFFD && cp <= 0xFFFF)) {
          out += "\\u";
          platform::appendHex(out, cp, 4);
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  return out + "\"";
}

// A block mapping entry. libyaml takes a key on the same line as its ':' only
// when the key is short (under 1024 characters); a longer one is written as an
// explicit "? key" entry.
std::string entry(const std::string& indent, std::string_view key, std::string_view value) {
  std::string k = quoted(key);
  if (k.size() < 512) return indent + k + ": " + quoted(value) + "\n";
  return indent + "? " + k + "\n" + indent + ": " + quoted(value) + "\n";
}

}  // namespace

std::string defaultPath() { return platform::local::configPath(platform::fs::homeDir()); }

platform::Result<Config> parse(const std::string& text) {
  // A missing libyaml is no fault of the file: said as the loader said it.
  if (auto lib = yaml::library(); !lib) return platform::fail(lib.error());
  auto root = yaml::parse(text);
  auto cfg = root ? decode(std::move(*root)) : platform::Result<Config>(platform::fail(root.error()));
  if (!cfg) return platform::fail(cfg.error().wrap("invalid config"));
  return cfg;
}

platform::Status checkEncodable(const Config& cfg) {
  if (!platform::isUTF8(cfg.vaultAddr)) return platform::fail("vault_addr is not valid UTF-8");
  if (!platform::isUTF8(cfg.vaultTransport)) return platform::fail("vault_transport is not valid UTF-8");
  for (const auto& [name, host] : cfg.servers) {
    if (!platform::isUTF8(name)) return platform::fail("a server name is not valid UTF-8: " + platform::quote(name));
    if (!platform::isUTF8(host))
      return platform::fail("the host of server " + platform::quote(name) + " is not valid UTF-8");
  }
  return {};
}

std::string encode(const Config& cfg) {
  std::string out = "vault_addr: " + quoted(cfg.vaultAddr) + "\n";
  if (!cfg.vaultTransport.empty()) out += "vault_transport: " + quoted(cfg.vaultTransport) + "\n";
  if (cfg.servers.empty()) return out + "servers: {}\n";
  out += "servers:\n";
  for (const auto& [name, host] : cfg.servers) out += entry("  ", name, host);
  return out;
}

platform::Result<Config> load() {
  auto data = platform::fs::readFile(defaultPath());
  if (!data) return platform::fail(platform::Error(kNotFound, data.error().sysErrno));
  return parse(*data);
}

platform::Status save(const Config& cfg) {
  if (auto s = checkEncodable(cfg); !s) return platform::fail(s.error().wrap("cannot save config"));
  const std::string path = defaultPath();
  if (auto s = platform::fs::mkdirAll(platform::fs::dirName(path), 0700); !s) return s;
  return platform::fs::replaceFile(path, encode(cfg), 0600);
}

bool exists() { return platform::fs::exists(defaultPath()); }

}  // namespace config
