// A small YAML reader for the configuration file: block and flow mappings and
// sequences, plain, single- and double-quoted scalars, comments and one
// document. The general-purpose library would cost every start of the program
// its stream and locale set-up, so this file is read with our own code.
//
// What it does not read (anchors, aliases, tags, block scalars, values over
// several lines) becomes an Unsupported node: harmless under a key the caller
// ignores, an error where the caller needs the value. Text that is not YAML at
// all is an error at once.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace config::yaml {

struct Node {
  enum class Kind { Null, Scalar, Mapping, Sequence, Unsupported };
  Kind kind = Kind::Null;
  int line = 1;      // where the node starts, from 1
  std::string text;  // Scalar: the value; Unsupported: what it was
  std::vector<std::pair<std::string, Node>> entries;  // Mapping, in file order
};

// Parses a whole document. Errors read "line N: <reason>".
platform::Result<Node> Parse(const std::string& text);

}  // namespace config::yaml
