// Reading the JSON that `vault kv list/get -format=json` prints. Errors carry
// the parser's or the shape check's message, unwrapped: callers add their own
// prefix.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace vault {

// A bare array of names, as the client prints it, or an object holding
// "data"."keys". Missing or null members give an empty list; a null name
// reads as ""; names of any other kind than a string fail.
platform::Result<std::vector<std::string>> ReadKvList(const std::string& json);

// The string fields of "data"."data". Missing or null members give an empty
// table; a null value reads as ""; numbers, booleans, lists and objects fail.
// The whole text must be one JSON document, white space around it allowed.
platform::Result<std::map<std::string, std::string>> ReadKvData(const std::string& json);

}  // namespace vault
