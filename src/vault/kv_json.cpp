/*
 * Turns the JSON answers of Vault's key/value commands into name lists, secrets, version numbers
 * and mounts, and a secret back into JSON for a write. A public reader first parses the whole text
 * with parseDocument, then walks down the tree through shape checks that name the place where a
 * wrong kind was found, such as data.keys. Parser exceptions are caught here and become failed
 * results, a false, or a fallback word. The functions share no state, so they can be called in any
 * order.
 */
#include "vault/kv_json.hpp"

#include <nlohmann/json.hpp>

namespace vault {

using platform::Error;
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

// Names the kind and the place but not the value itself: a 7 as third name gives "cannot read
// number at data.keys[2] as a string".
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
  // A null parent counts as having no members, so a caller can treat {"data": null} just like {}.
  if (object.is_null()) return nullptr;
  if (!object.is_object())
    return platform::fail(Error("cannot read " + std::string(object.type_name()) + " at " + where + " as an object"));
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  // The pointer leads into the caller's tree, so the parsed document must outlive it.
  return &*it;
}

platform::Result<std::vector<std::string>> namesOf(const Json& array, const std::string& where) {
  if (!array.is_array())
    return platform::fail(Error("cannot read " + std::string(array.type_name()) + " at " + where + " as a list"));
  std::vector<std::string> names;
  names.reserve(array.size());
  for (size_t i = 0; i < array.size(); ++i) {
    // The index goes into the place, so an error points at one element, for example data.keys[1].
    // A single bad name fails the whole list rather than being skipped.
    auto name = textOf(array[i], where + "[" + std::to_string(i) + "]");
    if (!name) return platform::fail(name.error());
    names.push_back(std::move(*name));
  }
  return names;
}

// Takes both shapes of a list answer. Each look-up is tested twice: `!data` means a value of the
// wrong kind and fails, while `!*data` means the member is absent or null and gives an empty list.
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

// The fields of an object: strings by name, every other value as its JSON text.
Secret fieldsOf(const Json& object) {
  Secret secret;
  // The value must be an object, since key() throws on the iterator of an array; secretFromJson
  // checks this before each call.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it->is_string()) {
      secret.emplace(it.key(), it->get<std::string>());
    } else {
      // A JSON null is kept as the text "null", which is what the check for wrong types later
      // compares with to count it as absent.
      secret.others.emplace(it.key(), it->dump());
    }
  }
  return secret;
}

Error notAnObject(const Json& value, const std::string& where) {
  return Error("cannot read " + std::string(value.type_name()) + " at " + where + " as an object");
}

// Says yes only when data.data is null or missing and the metadata also shows a deletion. A
// deletion_time of "" does not count as one, nor does "destroyed": false.
bool isDeleted(const Json& doc) {
  if (!doc.is_object()) return false;
  auto outer = doc.find("data");
  if (outer == doc.end() || !outer->is_object()) return false;
  auto inner = outer->find("data");
  if (inner != outer->end() && !inner->is_null()) return false;
  auto meta = outer->find("metadata");
  if (meta == outer->end() || !meta->is_object()) return false;
  auto deleted = meta->find("deletion_time");
  auto destroyed = meta->find("destroyed");
  return (deleted != meta->end() && deleted->is_string() && !deleted->get<std::string>().empty()) ||
         (destroyed != meta->end() && destroyed->is_boolean() && destroyed->get<bool>());
}

platform::Result<Secret> secretFromJson(const Json& doc, KvVersion version) {
  if (!doc.is_object()) return platform::fail(notAnObject(doc, "top level"));
  auto outer = doc.find("data");
  if (outer == doc.end()) return platform::fail("no data object");
  if (!outer->is_object()) return platform::fail(notAnObject(*outer, "data"));
  if (version == KvVersion::kV1) return fieldsOf(*outer);
  // The metadata is checked before data.data so that a version 1 answer read as version 2, such as
  // {"data":{"user":"x"}}, gets the message about the mount and not one about a missing data.data.
  auto meta = outer->find("metadata");
  if (meta == outer->end() || !meta->is_object())
    return platform::fail("no data.metadata object (not the answer of a KV version 2 mount)");
  auto inner = outer->find("data");
  if (inner == outer->end()) return platform::fail("no data.data object");
  if (inner->is_null()) {
    // The result equals that of a live secret with no fields; a caller that must tell them apart
    // asks isDeletedVersion about the same text.
    if (isDeleted(doc)) return Secret{};
    return platform::fail("data.data is null but the version is not deleted");
  }
  if (!inner->is_object()) return platform::fail(notAnObject(*inner, "data.data"));
  return fieldsOf(*inner);
}

}  // namespace

std::string field(const Secret& secret, const std::string& key) {
  auto it = secret.find(key);
  return it == secret.end() ? std::string() : it->second;
}

namespace {

// The JSON type name of a field kept in `others`, for messages.
std::string typeOf(const std::string& text) {
  try {
    // Entries of `others` can be set by code as well as read from Vault, so text that does not
    // parse is called a "value" instead of throwing.
    return Json::parse(text).type_name();
  } catch (const std::exception&) {
    return "value";
  }
}

// A field of another type than string, present and not null.
bool notText(const Secret& secret, const std::string& key) {
  // A string field hides an entry of the same name in `others`, the same precedence that
  // secretJson uses when writing.
  if (secret.count(key)) return false;
  auto it = secret.others.find(key);
  return it != secret.others.end() && it->second != "null";
}

// The key must be in `others`, as at() throws otherwise; both callers ask notText first.
Error wrongType(const Secret& secret, const std::string& path, const std::string& key) {
  std::string type = typeOf(secret.others.at(key));
  const char* article = (type == "array" || type == "object") ? "an " : "a ";
  return Error("field \"" + key + "\" of " + path + " is " + article + type + ", not a string");
}

}  // namespace

platform::Status requireText(const Secret& secret, const std::string& path,
                             std::initializer_list<std::string_view> keys) {
  // Stops at the first offending key in the order given, so only that one is reported.
  for (std::string_view key : keys) {
    if (notText(secret, std::string(key))) return platform::fail(wrongType(secret, path, std::string(key)));
  }
  return {};
}

platform::Status requireAllText(const Secret& secret, const std::string& path) {
  for (const auto& [key, _] : secret.others) {
    if (notText(secret, key)) return platform::fail(wrongType(secret, path, key));
  }
  return {};
}

platform::Result<std::vector<std::string>> readKvList(const std::string& json) {
  auto doc = parseDocument(json);
  if (!doc) return platform::fail(doc.error());
  return listFromJson(*doc);
}

platform::Result<Secret> readKvData(const std::string& json, KvVersion version) {
  auto doc = parseDocument(json);
  if (!doc) return platform::fail(doc.error());
  return secretFromJson(*doc, version);
}

platform::Result<std::vector<std::string>> parseListResponse(const std::string& json, const std::string& path) {
  auto names = readKvList(json);
  if (!names) return platform::fail(names.error().wrap("failed to parse list response for " + path));
  return names;
}

bool isDeletedVersion(const std::string& json) {
  auto doc = parseDocument(json);
  // Text that does not parse ends here as false, before the tree is touched.
  return doc && isDeleted(*doc);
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
  // The parser stores a whole number without a minus sign as unsigned, so 3 passes while -1, 3.0
  // and "3" fail, as does a number too large for 64 bits, which becomes a float.
  if (!(*version)->is_number_unsigned())
    return platform::fail(
        Error("cannot read " + std::string((*version)->type_name()) + " at data.metadata.version as a version"));
  return (*version)->get<uint64_t>();
}

platform::Result<Secret> parseGetResponse(const std::string& json, KvVersion version, const std::string& path) {
  auto secret = readKvData(json, version);
  if (!secret) return platform::fail(secret.error().wrap("failed to parse get response for " + path));
  return secret;
}

platform::Result<std::string> secretJson(const Secret& secret) {
  Json object = Json::object();
  for (const auto& [key, text] : secret.others) {
    // Skipping a name that is also a string field keeps its stale text from being parsed, where a
    // bad entry would fail the write though its value is not wanted.
    if (secret.count(key)) continue;
    auto value = parseDocument(text);
    if (!value) return platform::fail(value.error().wrap("field \"" + key + "\" is not one JSON value"));
    // The parsed value is stored, not its text, so an entry 8200 is written as the number 8200 and
    // not as "8200".
    object[key] = std::move(*value);
  }
  for (const auto& [key, value] : secret) object[key] = value;
  try {
    return object.dump();
  } catch (const std::exception& e) {
    // A string that is not valid UTF-8.
    return platform::fail(parserMessage(e));
  }
}

platform::Result<KvMount> readKvMount(const std::string& json) {
  auto doc = parseDocument(json);
  if (!doc) return platform::fail(doc.error());
  if (!doc->is_object()) return platform::fail(notAnObject(*doc, "top level"));
  auto data = doc->find("data");
  if (data == doc->end() || !data->is_object()) return platform::fail("no data object");
  KvMount mount;
  auto path = data->find("path");
  // The order matters: get<std::string>() throws on another kind, so is_string() must come first.
  if (path == data->end() || !path->is_string() || path->get<std::string>().empty())
    return platform::fail("no mount path at data.path");
  mount.path = path->get<std::string>();
  auto type = data->find("type");
  if (type == data->end() || !type->is_string()) return platform::fail("no mount type at data.type");
  if (*type != "kv" && *type != "generic")
    return platform::fail("the mount " + mount.path + " is of type \"" + type->get<std::string>() + "\", not kv");
  // Set before the early returns below, because a new KvMount starts as version 2 and a mount
  // without options must come back as version 1.
  mount.version = KvVersion::kV1;
  auto options = data->find("options");
  if (options == data->end() || options->is_null()) return mount;
  if (!options->is_object()) return platform::fail(notAnObject(*options, "data.options"));
  auto version = options->find("version");
  if (version == options->end() || version->is_null()) return mount;
  if (!version->is_string()) return platform::fail("cannot read data.options.version as a version");
  // The version is expected as a string: "2" is version 2, "1" and "" leave version 1 in place,
  // and "3" fails. An unquoted 2 has already been refused above.
  if (*version == "2") {
    mount.version = KvVersion::kV2;
  } else if (*version != "1" && *version != "") {
    return platform::fail("unknown KV version \"" + version->get<std::string>() + "\" of the mount " + mount.path);
  }
  return mount;
}

platform::Result<int64_t> parseTokenTTL(const std::string& json) {
  // The parser's message may quote the text it stopped at, which here can be
  // the token itself: only the fact of the failure is passed on.
  auto doc = parseDocument(json);
  if (!doc) return platform::fail("failed to parse token lookup: not a JSON document");
  // contains() comes before [] because [] on a document that is not const would add a missing
  // member as null.
  if (!doc->is_object() || !doc->contains("data") || !(*doc)["data"].is_object())
    return platform::fail("failed to parse token lookup: no data object");
  const Json& data = (*doc)["data"];
  // `data` is const, and there [] on a missing member is undefined, so contains() must come first
  // here too. 3600 passes; "3600" and 3600.0 do not.
  if (!data.contains("ttl") || !data["ttl"].is_number_integer())
    return platform::fail("failed to parse token lookup: ttl is not a whole number");
  return data["ttl"].get<int64_t>();
}

}  // namespace vault
