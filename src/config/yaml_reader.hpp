// The YAML reader behind the configuration file: libyaml's event parser,
// turned into a small tree. YAML 1.1 as libyaml reads it: block and flow
// collections, every scalar style, comments, document markers, tags, anchors
// and aliases. One document at most.
//
// Hostile input is refused, never followed: collections nest at most
// kMaxDepth deep (the tree is built without recursion), aliases may add at
// most kMaxAliasNodes nodes in all (no exponential expansion), a key appearing
// twice in a mapping is an error (found through a hash set, in linear time).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace config::yaml {

inline constexpr int kMaxDepth = 64;
inline constexpr size_t kMaxAliasNodes = 100000;

struct Entry;

struct Node {
  enum class Kind { Null, Scalar, Mapping, Sequence };
  Kind kind = Kind::Null;
  int line = 1;                // where the node starts, from 1
  int column = 1;              // from 1, in characters
  std::string text;            // Scalar: the value
  std::vector<Entry> entries;  // Mapping, in file order
  std::vector<Node> items;     // Sequence
};

struct Entry {
  std::string key;
  Node value;
};

// Parses a whole stream holding at most one document; no document at all is
// a Null node. Untagged plain scalars "", "~", "null", "Null" and "NULL" are
// Null; every other scalar keeps its text (no numbers or booleans: "yes" and
// "0123" stay text). Mapping keys must be scalars; a null key reads as "".
// Errors read "line N, column M: <reason>".
platform::Result<Node> parse(const std::string& text);

}  // namespace config::yaml
