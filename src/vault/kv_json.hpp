// Reading and writing the JSON of Vault's key/value store: the answers that
// `vault kv list/get -format=json` prints (the HTTP API's bodies have the same
// shapes), and the whole secret as one JSON object for a write. Errors carry
// the parser's or the shape check's message, unwrapped unless said otherwise:
// callers add their own prefix.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace vault {

// The version of a KV secrets engine mount. Version 2 keeps versions
// (check-and-set, soft delete, metadata); version 1 keeps one value per path
// and deletes for good.
enum class KvVersion { kV1 = 1, kV2 = 2 };

// The fields of one secret. As a map it holds the string fields by name:
// every field tarn uses is a string, so readers take it as it is. `others`
// holds every other field (number, boolean, null, list, object) by name as
// its exact JSON text (compact), so that a secret read and written back keeps
// them unchanged; readers learn from it that a field exists with another type
// (see requireText). A name read from Vault is in one of the two only; when
// tarn sets a string field that `others` also names, the string is written.
struct Secret : std::map<std::string, std::string> {
  using Strings = std::map<std::string, std::string>;
  using Strings::Strings;
  Secret() = default;
  Secret(Strings strings) : Strings(std::move(strings)) {}  // NOLINT(google-explicit-constructor)

  std::map<std::string, std::string> others;

  bool operator==(const Secret&) const = default;
};

// The value of `key` in `secret`; empty when the secret has no such string
// field (also when it has one of another type: see requireText).
std::string field(const Secret& secret, const std::string& key);

// Refuses a secret in which one of `keys` is present with a JSON type other
// than string (null counts as absent): "field \"<key>\" of <path> is a
// number, not a string" (boolean, array, object). Fields not named are not
// looked at.
platform::Status requireText(const Secret& secret, const std::string& path,
                             std::initializer_list<std::string_view> keys);
// As above, for every field of the secret (a secret whose every field is used,
// such as the server list).
platform::Status requireAllText(const Secret& secret, const std::string& path);

// A bare array of names, as the client prints it, or an object holding
// "data"."keys". Missing or null members give an empty list; a null name
// reads as ""; names of any other kind than a string fail.
platform::Result<std::vector<std::string>> readKvList(const std::string& json);

// The fields of a get answer for a mount of `version`: on version 2 the
// object "data"."data" (null only in a deleted version's answer, which reads
// as empty: see isDeletedVersion), beside the object "data"."metadata"; on
// version 1 the object "data" itself. Any other shape (no "data" object, a
// version 2 answer without "data"."data" or "metadata", a list where an
// object belongs) fails: it is never taken for an empty secret. The whole
// text must be one JSON document, white space around it allowed.
platform::Result<Secret> readKvData(const std::string& json, KvVersion version);

// readKvList and readKvData as the KV client reports them: the error wrapped
// as "failed to parse list response for <path>: ..." / "failed to parse get
// response for <path>: ...".
platform::Result<std::vector<std::string>> parseListResponse(const std::string& json, const std::string& path);
platform::Result<Secret> parseGetResponse(const std::string& json, KvVersion version, const std::string& path);

// True when a version 2 get response is that of a deleted or destroyed
// secret: the client answers those with exit status 0, "data"."data" null
// and "data"."metadata" naming a "deletion_time" or "destroyed": true. Such a
// secret is absent, not empty. Text that is not such a document gives false.
// (Version 1 has no such answer: a deleted secret is simply absent.)
bool isDeletedVersion(const std::string& json);

// "data"."metadata"."version" of a version 2 get response: a non-negative
// whole number; missing or null reads as 0. Anything else fails.
platform::Result<uint64_t> readKvVersion(const std::string& json);

// The whole secret as one JSON object, as a write takes it (`kv put <path> -`
// on stdin, or the HTTP API's "data"): the string fields as strings, every
// other field as its JSON value from `others`. Fails only on an entry of
// `others` that is not one JSON value.
platform::Result<std::string> secretJson(const Secret& secret);

// The mount that holds a path, from `read -format=json
// sys/internal/ui/mounts/<path>` (or the same HTTP call): its path as the
// server names it ("secret/") and its KV version ("data"."options"."version":
// "2" is version 2; "1", none or null options is version 1). A mount of
// another type than "kv" (or "generic") fails.
struct KvMount {
  std::string path;
  KvVersion version = KvVersion::kV2;
};
platform::Result<KvMount> readKvMount(const std::string& json);

// The seconds a token has left, from `token lookup -format=json`: the
// member "ttl" of the top-level "data" object, a whole number; 0 means it
// never expires. Every other member (the token itself among them) is left
// unread.
platform::Result<int64_t> parseTokenTTL(const std::string& json);

}  // namespace vault
