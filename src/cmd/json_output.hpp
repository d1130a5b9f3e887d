// The one way a command prints its --json form: a single JSON document on
// stdout, field names in snake_case, nothing else on stdout.
#pragma once

#include <nlohmann/json.hpp>

namespace cmd {

// Members keep the order they were added in, so the output reads the same
// every time.
using Json = nlohmann::ordered_json;

// The document, two-space indented, and a line feed.
void printJson(const Json& doc);

}  // namespace cmd
