#include "config/yaml_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "config/yaml_library.hpp"

namespace config::yaml {
namespace {

using Kind = Node::Kind;

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";

struct Mark {
  int line = 1;
  int column = 1;
};

Mark markOf(const yaml_mark_t& m) { return {static_cast<int>(m.line) + 1, static_cast<int>(m.column) + 1}; }

platform::Error errorAt(Mark at, std::string_view reason) {
  return platform::Error("line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
                         std::string(reason));
}

// Where byte `offset` of the text lies, for errors of libyaml's reader, which
// give only an offset. Columns count characters, as libyaml's marks do.
Mark markOfOffset(const std::string& text, size_t offset) {
  Mark m;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++m.line;
      m.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++m.column;
    }
  }
  return m;
}

platform::Error parserError(const yaml_parser_t& p, const std::string& text) {
  std::string reason = p.problem ? p.problem : "unreadable YAML";
  if (p.error == YAML_READER_ERROR) return errorAt(markOfOffset(text, p.problem_offset), reason);
  if (p.context) reason += std::string(" ") + p.context;
  return errorAt(markOf(p.problem_mark), reason);
}

bool isNullWord(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::string_view textOf(const yaml_char_t* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : ""; }

Node scalarNode(const yaml_event_t& e) {
  Node n;
  Mark m = markOf(e.start_mark);
  n.line = m.line;
  n.column = m.column;
  std::string_view value(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
  std::string_view tag = textOf(e.data.scalar.tag);
  bool null = tag == kNullTag || (tag.empty() && e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && isNullWord(value));
  if (!null || tag == kStrTag) {
    n.kind = Kind::Scalar;
    n.text = std::string(value);
  }
  return n;
}

Node collectionNode(const yaml_event_t& e, Kind kind) {
  Node n;
  Mark m = markOf(e.start_mark);
  n.kind = kind;
  n.line = m.line;
  n.column = m.column;
  return n;
}

// The keys of one mapping, for the duplicate check: open addressing over the
// positions of the entries, so a lookup touches one slot array and the key it
// compares, not a chain of separately allocated nodes.
class KeySet {
 public:
  // Adds entries.back().key; false when an earlier entry has the same key.
  bool addLast(const std::vector<Entry>& entries) {
    if (entries.size() * 2 > slots_.size()) grow();
    const std::string& key = entries.back().key;
    auto hash = static_cast<uint32_t>(std::hash<std::string_view>()(key));
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.index == 0) {
        slot = {hash, static_cast<uint32_t>(entries.size())};
        return true;
      }
      if (slot.hash == hash && entries[slot.index - 1].key == key) return false;
    }
  }

 private:
  // Eight bytes, so the slots of a large mapping stay compact. A mapping
  // cannot reach 2^32 entries: the text holding it would not fit in memory.
  struct Slot {
    uint32_t hash = 0;
    uint32_t index = 0;  // entry position + 1; 0: free
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(16, old.size() * 2), Slot{});
    for (const Slot& s : old) {
      if (s.index == 0) continue;
      size_t i = s.hash & (slots_.size() - 1);
      while (slots_[i].index != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
};

// One open collection while the tree is built.
struct Frame {
  Node node;
  size_t count = 1;    // nodes in it so far, itself included
  std::string anchor;  // given to the node when it closes; empty: none
  bool haveKey = false;
  KeySet keys;  // mappings: the keys seen so far
};

class TreeBuilder {
 public:
  TreeBuilder(const Library& lib, const std::string& text) : lib_(lib), text_(text) {
    started_ = lib_.parserInitialize(&parser_) != 0;
    if (started_) lib_.parserSetInputString(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~TreeBuilder() {
    if (started_) lib_.parserDelete(&parser_);
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  platform::Result<Node> run() {
    if (!started_) return platform::fail("out of memory starting the YAML parser");
    int documents = 0;
    for (;;) {
      yaml_event_t event;
      if (!lib_.parserParse(&parser_, &event)) return platform::fail(parserError(parser_, text_));
      std::unique_ptr<yaml_event_t, void (*)(yaml_event_t*)> owned(&event, lib_.eventDelete);
      switch (event.type) {
        case YAML_STREAM_END_EVENT:
          return std::move(root_);
        case YAML_DOCUMENT_START_EVENT:
          if (++documents > 1) return platform::fail(errorAt(markOf(event.start_mark), "only one document is read"));
          break;
        case YAML_SCALAR_EVENT: {
          Node n = scalarNode(event);
          remember(textOf(event.data.scalar.anchor), n, 1);
          if (auto s = add(std::move(n), 1, markOf(event.start_mark)); !s) return platform::fail(s.error());
          break;
        }
        case YAML_ALIAS_EVENT: {
          size_t count = 0;
          auto n = expand(event, count);
          if (!n) return platform::fail(n.error());
          if (auto s = add(std::move(*n), count, markOf(event.start_mark)); !s) return platform::fail(s.error());
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          bool mapping = event.type == YAML_MAPPING_START_EVENT;
          if (stack_.size() >= static_cast<size_t>(kMaxDepth))
            return platform::fail(errorAt(markOf(event.start_mark),
                                          "collections nest deeper than " + std::to_string(kMaxDepth) + " levels"));
          if (!stack_.empty() && stack_.back().node.kind == Kind::Mapping && !stack_.back().haveKey)
            return platform::fail(errorAt(markOf(event.start_mark), "mapping keys must be scalars"));
          Frame f;
          f.node = collectionNode(event, mapping ? Kind::Mapping : Kind::Sequence);
          const yaml_char_t* anchor = mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
          f.anchor = std::string(textOf(anchor));
          stack_.push_back(std::move(f));
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          Frame f = std::move(stack_.back());
          stack_.pop_back();
          remember(f.anchor, f.node, f.count);
          Mark at{f.node.line, f.node.column};
          if (auto s = add(std::move(f.node), f.count, at); !s) return platform::fail(s.error());
          break;
        }
        default:
          break;
      }
    }
  }

 private:
  // Places a finished node: as the document, a sequence item, a mapping key
  // or a mapping value.
  platform::Status add(Node n, size_t count, Mark at) {
    if (stack_.empty()) {
      root_ = std::move(n);
      return {};
    }
    Frame& top = stack_.back();
    top.count += count;
    if (top.node.kind == Kind::Sequence) {
      top.node.items.push_back(std::move(n));
      return {};
    }
    if (!top.haveKey) {
      if (n.kind != Kind::Scalar && n.kind != Kind::Null)
        return platform::fail(errorAt(at, "mapping keys must be scalars"));
      // The entry is made now, its value filled in when it arrives.
      top.node.entries.push_back(Entry{std::move(n.text), Node{}});
      if (!top.keys.addLast(top.node.entries))
        return platform::fail(errorAt(at, "key \"" + top.node.entries.back().key + "\" appears twice"));
      top.haveKey = true;
      return {};
    }
    top.node.entries.back().value = std::move(n);
    top.haveKey = false;
    return {};
  }

  // Keeps a copy of an anchored node, so later aliases see it as it was when
  // it closed. Copies are bounded like expansions: past kMaxAliasNodes in all,
  // only the size is kept, and an alias to such a node is refused.
  void remember(std::string_view anchor, const Node& n, size_t count) {
    if (anchor.empty()) return;
    Anchor& a = anchors_[std::string(anchor)];
    a.count = count;
    a.node.reset();
    if (count > kMaxAliasNodes - anchorNodes_) return;
    anchorNodes_ += count;
    a.node = std::make_unique<const Node>(n);
  }

  platform::Result<Node> expand(const yaml_event_t& e, size_t& count) {
    Mark at = markOf(e.start_mark);
    std::string name(textOf(e.data.alias.anchor));
    auto found = anchors_.find(name);
    if (found == anchors_.end()) return platform::fail(errorAt(at, "unknown alias *" + name));
    const Anchor& a = found->second;
    if (!a.node || a.count > kMaxAliasNodes - aliasNodes_)
      return platform::fail(errorAt(at, "aliases expand to more than " + std::to_string(kMaxAliasNodes) + " nodes"));
    aliasNodes_ += a.count;
    count = a.count;
    Node copy = *a.node;
    copy.line = at.line;
    copy.column = at.column;
    return copy;
  }

  struct Anchor {
    std::unique_ptr<const Node> node;  // null when too large to keep
    size_t count = 0;
  };

  const Library& lib_;
  const std::string& text_;
  yaml_parser_t parser_;
  bool started_ = false;
  std::vector<Frame> stack_;
  Node root_;
  std::unordered_map<std::string, Anchor> anchors_;
  size_t anchorNodes_ = 0;  // nodes held by anchors_
  size_t aliasNodes_ = 0;   // nodes added by expanding aliases
};

}  // namespace

platform::Result<Node> parse(const std::string& text) {
  auto lib = library();
  if (!lib) return platform::fail(lib.error());
  return TreeBuilder(**lib, text).run();
}

}  // namespace config::yaml
