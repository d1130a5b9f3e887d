// Reading the JSON that `vault kv list/get -format=json` prints. Errors carry
// the parser's or the shape check's message, unwrapped: callers add their own
// prefix.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace vault {

// The fields of one secret, by name.
using Secret = std::map<std::string, std::string>;

// The value of `key` in `secret`; empty when the secret has no such field.
std::string field(const Secret& secret, const std::string& key);

// A bare array of names, as the client prints it, or an object holding
// "data"."keys". Missing or null members give an empty list; a null name
// reads as ""; names of any other kind than a string fail.
platform::Result<std::vector<std::string>> readKvList(const std::string& json);

// The string fields of "data"."data". Missing or null members give an empty
// table; a null value reads as ""; numbers, booleans, lists and objects fail.
// The whole text must be one JSON document, white space around it allowed.
platform::Result<Secret> readKvData(const std::string& json);

// readKvList and readKvData as the KV client reports them: the error wrapped
// as "failed to parse list response: ..." / "failed to parse get response: ...".
platform::Result<std::vector<std::string>> parseListResponse(const std::string& json);
platform::Result<Secret> parseGetResponse(const std::string& json);

// True when a get response is that of a deleted or destroyed secret: the
// client answers those with exit status 0, "data"."data" null and
// "data"."metadata" naming a "deletion_time" or "destroyed": true. Such a
// secret is absent, not empty. Text that is not such a document gives false.
bool isDeletedVersion(const std::string& json);

// "data"."metadata"."version" of a get response: a non-negative whole
// number; missing or null reads as 0. Anything else fails.
platform::Result<uint64_t> readKvVersion(const std::string& json);

// The seconds a token has left, from `token lookup -format=json`: the
// member "ttl" of the top-level "data" object, a whole number; 0 means it
// never expires. Every other member (the token itself among them) is left
// unread.
platform::Result<int64_t> parseTokenTTL(const std::string& json);

}  // namespace vault
