#include "git/vault_client.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"

namespace git {

using platform::Error;
using platform::RunSpec;
using platform::StreamMode;
using Json = nlohmann::json;

namespace {

// The parser's message without the library's "[json.exception.x.N] " tag.
std::string parserMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Parses one whole JSON document; text after it is an error.
platform::Result<Json> parseDocument(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return platform::fail(parserMessage(e));
  }
}

Error notText(const Json& value, const std::string& where) {
  return Error("cannot read " + std::string(value.type_name()) + " at " + where + " as a string");
}

// A string, or "" for null; any other kind is an error.
platform::Result<std::string> textOf(const Json& value, const std::string& where) {
  if (value.is_null()) return std::string();
  if (!value.is_string()) return platform::fail(notText(value, where));
  return value.get<std::string>();
}

// The member `name` of an object; nullptr when absent or null. A value of
// another kind than an object where an object is wanted is an error.
platform::Result<const Json*> member(const Json& object, const char* name, const std::string& where) {
  if (object.is_null()) return nullptr;
  if (!object.is_object()) return platform::fail(Error("cannot read " + std::string(object.type_name()) + " at " + where + " as an object"));
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

platform::Result<std::vector<std::string>> namesOf(const Json& array, const std::string& where) {
  if (!array.is_array())
    return platform::fail(Error("cannot read " + std::string(array.type_name()) + " at " + where + " as a list"));
  std::vector<std::string> names;
  names.reserve(array.size());
  for (size_t i = 0; i < array.size(); ++i) {
    auto name = textOf(array[i], where + "[" + std::to_string(i) + "]");
    if (!name) return platform::fail(name.error());
    names.push_back(std::move(*name));
  }
  return names;
}

platform::Result<std::vector<std::string>> listFromJson(const Json& doc) {
  if (doc.is_array()) return namesOf(doc, "top level");
  auto data = member(doc, "data", "top level");
  if (!data) return platform::fail(data.error());
  if (!*data) return std::vector<std::string>();
  auto keys = member(**data, "keys", "data");
  if (!keys) return platform::fail(keys.error());
  if (!*keys) return std::vector<std::string>();
  return namesOf(**keys, "data.keys");
}

platform::Result<Secret> secretFromJson(const Json& doc) {
  auto outer = member(doc, "data", "top level");
  if (!outer) return platform::fail(outer.error());
  if (!*outer) return Secret();
  auto inner = member(**outer, "data", "data");
  if (!inner) return platform::fail(inner.error());
  if (!*inner) return Secret();
  if (!(*inner)->is_object())
    return platform::fail(Error("cannot read " + std::string((*inner)->type_name()) + " at data.data as an object"));
  Secret secret;
  for (auto it = (*inner)->begin(); it != (*inner)->end(); ++it) {
    auto value = textOf(it.value(), "data.data." + it.key());
    if (!value) return platform::fail(value.error());
    secret.emplace(it.key(), std::move(*value));
  }
  return secret;
}

platform::Result<std::string> collectKv(const std::vector<std::string>& args) {
  auto r = platform::run(RunSpec{.program = "vault", .args = args, .in = StreamMode::Null,
                                 .out = StreamMode::Collect, .err = StreamMode::Attach});
  if (!r.ok()) return platform::fail(*r.error);
  return std::move(r.out);
}

platform::Status runKv(const std::vector<std::string>& args) {
  return platform::run(RunSpec{.program = "vault", .args = args, .in = StreamMode::Null,
                               .out = StreamMode::Attach, .err = StreamMode::Attach})
      .status();
}

// Removes the files it was given, in the order they were made, whichever way
// the caller leaves.
class TempFiles {
 public:
  TempFiles() = default;
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  ~TempFiles() {
    for (const auto& p : paths_) ::unlink(p.c_str());
  }
  void add(std::string path) { paths_.push_back(std::move(path)); }

 private:
  std::vector<std::string> paths_;
};

platform::Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::fail(platform::pathError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

platform::Result<std::vector<std::string>> parseListResponse(const std::string& json) {
  auto doc = parseDocument(json);
  auto names = doc ? listFromJson(*doc) : platform::Result<std::vector<std::string>>(platform::fail(doc.error()));
  if (!names) return platform::fail(names.error().wrap("failed to parse list response"));
  return names;
}

platform::Result<Secret> parseGetResponse(const std::string& json) {
  auto doc = parseDocument(json);
  auto secret = doc ? secretFromJson(*doc) : platform::Result<Secret>(platform::fail(doc.error()));
  if (!secret) return platform::fail(secret.error().wrap("failed to parse get response"));
  return secret;
}

platform::Status putThroughTempFiles(const std::string& path, const Secret& data, const TempFileMaker& makeTemp) {
  std::vector<std::string> args = {"kv", "put", path};
  TempFiles cleanup;
  const std::string dir = platform::fs::tempDir();
  for (const auto& [key, value] : data) {
    auto temp = makeTemp(dir, "vaultkv-");
    if (!temp) return platform::fail(temp.error().wrap("failed to create temp file"));
    cleanup.add(temp->path);
    auto written = writeAll(temp->fd, value, temp->path);
    ::close(temp->fd);
    if (!written) return platform::fail(written.error().wrap("failed to write temp file"));
    args.push_back(key + "=@" + temp->path);
  }
  if (auto s = runKv(args); !s) return platform::fail(s.error().wrap("vault kv put failed"));
  return {};
}

platform::Status CLIVaultClient::Delete(const std::string& path) {
  if (auto s = runKv({"kv", "delete", path}); !s) return platform::fail(s.error().wrap("vault kv delete failed"));
  return {};
}

platform::Result<Secret> CLIVaultClient::Get(const std::string& path) {
  auto out = collectKv({"kv", "get", "-format=json", path});
  if (!out) return platform::fail(out.error().wrap("vault kv get failed"));
  return parseGetResponse(*out);
}

platform::Result<std::vector<std::string>> CLIVaultClient::List(const std::string& path) {
  auto out = collectKv({"kv", "list", "-format=json", path});
  if (!out) return platform::fail(out.error().wrap("vault kv list failed"));
  return parseListResponse(*out);
}

platform::Status CLIVaultClient::Put(const std::string& path, const Secret& data) {
  return putThroughTempFiles(path, data, platform::fs::createTemp);
}

}  // namespace git
