/*
 * Turns the JSON text printed by the Vault client into names, fields, a version number or a
 * token's remaining seconds. Each reader first parses the whole text with parseDocument, then
 * walks down the objects one level at a time. The list, secret and version readers walk with
 * member, which tells a wrong kind, an absent value and a found value apart. What it finds are
 * pointers into the parsed document, so that document must outlive the walk. isDeletedVersion and
 * parseTokenTTL test each level themselves and answer a wrong shape with false or a fixed message.
 */
#include "vault/kv_json.hpp"

#include <nlohmann/json.hpp>

namespace vault {

using platform::Error;
using Json = nlohmann::json;

namespace {

// The parser's message without the library's "[json.exception.x.N] " tag.
std::string parserMessage(const std::exception& e) {
  // The view refers to the exception's own text, hence the copy on return. A message without a
  // leading "[" or without "] " is kept whole.
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Parses one whole JSON document; text after it is an error.
platform::Result<Json> parseDocument(const std::string& text) {
  // The library throws on malformed text, empty text included; catching here lets callers check a
  // Result instead.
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
  // A null object counts as one without members, so {"data": null} reads like {}.
  if (object.is_null()) return nullptr;
  if (!object.is_object())
    return platform::fail(Error("cannot read " + std::string(object.type_name()) + " at " + where + " as an object"));
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into `object`, without a copy. Callers test twice: `!x` is an error, `!*x` an absent
  // member, and only then is `**x` the value.
  return &*it;
}

// Keeps the order and duplicates of the array and stops at the first bad element, whose index goes
// into the error: a number in third place gives "cannot read number at data.keys[2] as a string".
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

// The array test has to come first, since member refuses an array. ["a"] and {"data": {"keys":
// ["a"]}} both give the one name "a".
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

platform::Result<std::map<std::string, std::string>> secretFromJson(const Json& doc) {
  auto outer = member(doc, "data", "top level");
  if (!outer) return platform::fail(outer.error());
  if (!*outer) return std::map<std::string, std::string>();
  auto inner = member(**outer, "data", "data");
  if (!inner) return platform::fail(inner.error());
  if (!*inner) return std::map<std::string, std::string>();
  // member checks the kind of the object it searches, not of the value it finds. Without this test
  // a list would reach the loop, where it.key() throws for anything but an object.
  if (!(*inner)->is_object())
    return platform::fail(Error("cannot read " + std::string((*inner)->type_name()) + " at data.data as an object"));
  std::map<std::string, std::string> secret;
  for (auto it = (*inner)->begin(); it != (*inner)->end(); ++it) {
    auto value = textOf(it.value(), "data.data." + it.key());
    if (!value) return platform::fail(value.error());
    secret.emplace(it.key(), std::move(*value));
  }
  return secret;
}

}  // namespace

// Returns a copy, so the result may outlive `secret`. A missing field and one stored as "" look
// the same here.
std::string field(const Secret& secret, const std::string& key) {
  auto it = secret.find(key);
  return it == secret.end() ? std::string() : it->second;
}

platform::Result<std::vector<std::string>> readKvList(const std::string& json) {
  auto doc = parseDocument(json);
  if (!doc) return platform::fail(doc.error());
  return listFromJson(*doc);
}

platform::Result<std::map<std::string, std::string>> readKvData(const std::string& json) {
  auto doc = parseDocument(json);
  if (!doc) return platform::fail(doc.error());
  return secretFromJson(*doc);
}

platform::Result<std::vector<std::string>> parseListResponse(const std::string& json) {
  auto names = readKvList(json);
  if (!names) return platform::fail(names.error().wrap("failed to parse list response"));
  return names;
}

bool isDeletedVersion(const std::string& json) {
  auto doc = parseDocument(json);
  if (!doc || !doc->is_object()) return false;
  auto outer = doc->find("data");
  if (outer == doc->end() || !outer->is_object()) return false;
  auto inner = outer->find("data");
  // Any value but null, even an empty object, marks a live version, whatever the metadata says.
  if (inner != outer->end() && !inner->is_null()) return false;
  auto meta = outer->find("metadata");
  if (meta == outer->end() || !meta->is_object()) return false;
  auto deleted = meta->find("deletion_time");
  auto destroyed = meta->find("destroyed");
  // Either sign is enough; an empty "deletion_time" with "destroyed": false gives false. The kind
  // is tested before each get, which throws on a mismatch.
  return (deleted != meta->end() && deleted->is_string() && !deleted->get<std::string>().empty()) ||
         (destroyed != meta->end() && destroyed->is_boolean() && destroyed->get<bool>());
}

platform::Result<uint64_t> readKvVersion(const std::string& json) {
  auto doc = parseDocument(json);
  if (!doc) return platform::fail(doc.error());
  auto outer = member(*doc, "data", "top level");
  if (!outer) return platform::fail(outer.error());
  if (!*outer) return uint64_t{0};
  auto meta = member(**outer, "metadata", "data");
  if (!meta) return platform::fail(meta.error());
  if (!*meta) return uint64_t{0};
  auto version = member(**meta, "version", "data.metadata");
  if (!version) return platform::fail(version.error());
  if (!*version) return uint64_t{0};
  // The parser stores 7 as unsigned, but -1 as signed and 7.0 as a float, so only the first
  // passes.
  if (!(*version)->is_number_unsigned())
    return platform::fail(
        Error("cannot read " + std::string((*version)->type_name()) + " at data.metadata.version as a version"));
  return (*version)->get<uint64_t>();
}

// A null "data"."data" succeeds with an empty secret; isDeletedVersion on the same text tells a
// deleted one apart.
platform::Result<Secret> parseGetResponse(const std::string& json) {
  auto secret = readKvData(json);
  if (!secret) return platform::fail(secret.error().wrap("failed to parse get response"));
  return secret;
}

platform::Result<int64_t> parseTokenTTL(const std::string& json) {
  // The parser's message may quote the text it stopped at, which here can be
  // the token itself: only the fact of the failure is passed on.
  auto doc = parseDocument(json);
  if (!doc) return platform::fail("failed to parse token lookup: not a JSON document");
  // `contains` must precede `[]`: on this mutable document `[]` would insert a missing member, and
  // on the const `data` below a missing key is undefined behaviour.
  if (!doc->is_object() || !doc->contains("data") || !(*doc)["data"].is_object())
    return platform::fail("failed to parse token lookup: no data object");
  const Json& data = (*doc)["data"];
  if (!data.contains("ttl") || !data["ttl"].is_number_integer())
    return platform::fail("failed to parse token lookup: ttl is not a whole number");
  return data["ttl"].get<int64_t>();
}

}  // namespace vault
