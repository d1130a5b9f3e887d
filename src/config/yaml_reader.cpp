#include "config/yaml_reader.hpp"

#include <cstdint>
#include <optional>

namespace config::yaml {
namespace {

using Kind = Node::Kind;

struct Line {
  int number;
  size_t indent;
  std::string text;  // without indentation, comment and trailing blanks
};

platform::Error errorAt(int line, const std::string& reason) {
  return platform::Error("line " + std::to_string(line) + ": " + reason);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isNullWord(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

Node unsupported(int line, std::string what) {
  Node n;
  n.kind = Kind::Unsupported;
  n.line = line;
  n.text = std::move(what);
  return n;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads one scalar or flow collection starting at `pos` in one line of text.
class InlineParser {
 public:
  InlineParser(std::string_view text, int line, bool inFlow) : s_(text), line_(line), inFlow_(inFlow) {}

  platform::Result<Node> value() {
    skipBlanks();
    if (pos_ >= s_.size()) return node(Kind::Null);
    char c = s_[pos_];
    if (c == '"') return doubleQuoted();
    if (c == '\'') return singleQuoted();
    if (c == '{') return flowMapping();
    if (c == '[') return flowSequence();
    if (c == '&' || c == '*' || c == '!') {
      skipRest();
      return unsupported(line_, "anchors, aliases and tags");
    }
    if (!inFlow_ && (c == '|' || c == '>')) {
      skipRest();
      return unsupported(line_, "block scalars");
    }
    if (c == '%' || c == '@' || c == '`') return platform::fail(errorAt(line_, std::string("a value cannot start with '") + c + "'"));
    if (inFlow_ && (c == ',' || c == '}' || c == ']')) return node(Kind::Null);
    return plain();
  }

  bool atEnd() {
    skipBlanks();
    return pos_ >= s_.size();
  }
  size_t pos() const { return pos_; }

 private:
  Node node(Kind kind, std::string text = {}) {
    Node n;
    n.kind = kind;
    n.line = line_;
    n.text = std::move(text);
    return n;
  }

  void skipBlanks() {
    while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
  }
  void skipRest() { pos_ = s_.size(); }

  // Plain text up to the end, or in a flow collection up to , ] } or ": ".
  platform::Result<Node> plain() {
    size_t start = pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ':' && (pos_ + 1 == s_.size() || isBlank(s_[pos_ + 1]) || (inFlow_ && isFlowEnd(s_[pos_ + 1])))) {
        if (!inFlow_) return platform::fail(errorAt(line_, "a mapping cannot start inside a value"));
        break;
      }
      if (inFlow_ && (c == ',' || c == ']' || c == '}' || c == '[' || c == '{')) break;
      ++pos_;
    }
    std::string_view text = s_.substr(start, pos_ - start);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (isNullWord(text)) return node(Kind::Null);
    return node(Kind::Scalar, std::string(text));
  }

  static bool isFlowEnd(char c) { return c == ',' || c == ']' || c == '}'; }

  platform::Result<Node> singleQuoted() {
    std::string out;
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return platform::fail(errorAt(line_, "quoted value not closed on its line"));
      char c = s_[pos_++];
      if (c == '\'') {
        if (pos_ < s_.size() && s_[pos_] == '\'') {
          out += '\'';
          ++pos_;
          continue;
        }
        return node(Kind::Scalar, std::move(out));
      }
      out += c;
    }
  }

  platform::Result<Node> doubleQuoted() {
    std::string out;
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return platform::fail(errorAt(line_, "quoted value not closed on its line"));
      char c = s_[pos_++];
      if (c == '"') return node(Kind::Scalar, std::move(out));
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return platform::fail(errorAt(line_, "quoted value not closed on its line"));
      char e = s_[pos_++];
      switch (e) {
        case '0': out += '\0'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 't': case '\t': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'v': out += '\v'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case ' ': out += ' '; break;
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'N': appendUtf8(out, 0x85); break;
        case '_': appendUtf8(out, 0xA0); break;
        case 'L': appendUtf8(out, 0x2028); break;
        case 'P': appendUtf8(out, 0x2029); break;
        case 'x': case 'u': case 'U': {
          size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          if (pos_ + digits > s_.size()) return platform::fail(errorAt(line_, "short escape in quoted value"));
          uint32_t cp = 0;
          for (size_t k = 0; k < digits; ++k) {
            char h = s_[pos_++];
            int v = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (v < 0) return platform::fail(errorAt(line_, "bad escape in quoted value"));
            cp = cp * 16 + static_cast<uint32_t>(v);
          }
          if (cp > 0x10FFFF) return platform::fail(errorAt(line_, "bad escape in quoted value"));
          appendUtf8(out, cp);
          break;
        }
        default:
          return platform::fail(errorAt(line_, std::string("unknown escape '\\") + e + "' in quoted value"));
      }
    }
  }

  platform::Result<Node> flowMapping() {
    Node m = node(Kind::Mapping);
    ++pos_;
    for (;;) {
      skipBlanks();
      if (pos_ >= s_.size()) return platform::fail(errorAt(line_, "'{' not closed on its line"));
      if (s_[pos_] == '}') {
        ++pos_;
        return m;
      }
      InlineParser keys(s_, line_, true);
      keys.pos_ = pos_;
      auto key = keys.value();
      if (!key) return key;
      pos_ = keys.pos_;
      skipBlanks();
      Node value = node(Kind::Null);
      if (pos_ < s_.size() && s_[pos_] == ':') {
        ++pos_;
        InlineParser values(s_, line_, true);
        values.pos_ = pos_;
        auto v = values.value();
        if (!v) return v;
        value = std::move(*v);
        pos_ = values.pos_;
        skipBlanks();
      }
      if (key->kind != Kind::Scalar && key->kind != Kind::Null)
        return platform::fail(errorAt(line_, "mapping keys must be plain values"));
      for (const auto& [name, _] : m.entries)
        if (name == key->text) return platform::fail(errorAt(line_, "key \"" + name + "\" appears twice"));
      m.entries.emplace_back(key->text, std::move(value));
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') continue;
      if (pos_ >= s_.size()) return platform::fail(errorAt(line_, "'{' not closed on its line"));
      return platform::fail(errorAt(line_, "expected ',' or '}' in flow mapping"));
    }
  }

  platform::Result<Node> flowSequence() {
    Node seq = node(Kind::Sequence);
    ++pos_;
    for (;;) {
      skipBlanks();
      if (pos_ >= s_.size()) return platform::fail(errorAt(line_, "'[' not closed on its line"));
      if (s_[pos_] == ']') {
        ++pos_;
        return seq;
      }
      InlineParser items(s_, line_, true);
      items.pos_ = pos_;
      auto item = items.value();
      if (!item) return item;
      pos_ = items.pos_;
      skipBlanks();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') continue;
      if (pos_ >= s_.size()) return platform::fail(errorAt(line_, "'[' not closed on its line"));
      return platform::fail(errorAt(line_, "expected ',' or ']' in flow sequence"));
    }
  }

  std::string_view s_;
  int line_;
  bool inFlow_;
  size_t pos_ = 0;
};

// A whole inline value: nothing may follow it on the line.
platform::Result<Node> inlineValue(std::string_view text, int line) {
  InlineParser p(text, line, false);
  auto v = p.value();
  if (!v) return v;
  if (!p.atEnd()) return platform::fail(errorAt(line, "unexpected text after the value"));
  return v;
}

// Where a comment starts: '#' at the start or after a blank, outside quotes.
size_t commentStart(std::string_view s) {
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (quote == '"' && c == '\\') ++i;
      else if (c == quote) {
        if (quote == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
        else quote = 0;
      }
      continue;
    }
    bool tokenStart = i == 0 || isBlank(s[i - 1]) || s[i - 1] == '{' || s[i - 1] == '[' || s[i - 1] == ',';
    if ((c == '"' || c == '\'') && tokenStart) quote = c;
    else if (c == '#' && (i == 0 || isBlank(s[i - 1]))) return i;
  }
  return std::string_view::npos;
}

platform::Result<std::vector<Line>> splitLines(const std::string& text) {
  std::vector<Line> lines;
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  bool started = false, ended = false;
  for (int number = 1; !rest.empty(); ++number) {
    size_t nl = rest.find('\n');
    std::string_view raw = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    size_t indent = 0;
    while (indent < raw.size() && raw[indent] == ' ') ++indent;
    std::string_view body = raw.substr(indent);
    if (size_t c = commentStart(body); c != std::string_view::npos) body = body.substr(0, c);
    while (!body.empty() && isBlank(body.back())) body.remove_suffix(1);
    if (body.empty()) continue;
    if (body.front() == '\t') return platform::fail(errorAt(number, "tabs cannot indent"));
    if (indent == 0 && (body == "---" || body.starts_with("--- "))) {
      if (started || ended) return platform::fail(errorAt(number, "only one document is read"));
      started = true;
      body.remove_prefix(3);
      while (!body.empty() && isBlank(body.front())) body.remove_prefix(1);
      if (body.empty()) continue;
    } else if (indent == 0 && body == "...") {
      ended = true;
      continue;
    } else if (indent == 0 && body.front() == '%') {
      return platform::fail(errorAt(number, "directives are not read"));
    }
    if (ended) return platform::fail(errorAt(number, "only one document is read"));
    started = true;
    lines.push_back(Line{number, indent, std::string(body)});
  }
  return lines;
}

// Position of the ':' that ends a block mapping key, or npos.
size_t keyEnd(std::string_view s) {
  if (!s.empty() && (s[0] == '"' || s[0] == '\'')) {
    char q = s[0];
    size_t i = 1;
    for (; i < s.size(); ++i) {
      if (q == '"' && s[i] == '\\') { ++i; continue; }
      if (s[i] == q) {
        if (q == '\'' && i + 1 < s.size() && s[i + 1] == '\'') { ++i; continue; }
        break;
      }
    }
    size_t j = i + 1;
    while (j < s.size() && isBlank(s[j])) ++j;
    return (j < s.size() && s[j] == ':' && (j + 1 == s.size() || isBlank(s[j + 1]))) ? j : std::string_view::npos;
  }
  if (!s.empty() && (s[0] == '{' || s[0] == '[')) return std::string_view::npos;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == ':' && (i + 1 == s.size() || isBlank(s[i + 1]))) return i;
  return std::string_view::npos;
}

bool isSequenceItem(std::string_view s) { return s == "-" || s.starts_with("- "); }

class BlockParser {
 public:
  explicit BlockParser(std::vector<Line> lines) : lines_(std::move(lines)) {}

  platform::Result<Node> document() {
    if (lines_.empty()) return Node{};
    auto root = block(lines_[0].indent);
    if (!root) return root;
    if (i_ < lines_.size()) return platform::fail(errorAt(lines_[i_].number, "unexpected indentation"));
    return root;
  }

 private:
  // The node whose first line is lines_[i_], indented by `indent`.
  platform::Result<Node> block(size_t indent) {
    const Line& first = lines_[i_];
    if (isSequenceItem(first.text)) return sequence(indent);
    if (keyEnd(first.text) == std::string_view::npos) {
      ++i_;
      auto v = inlineValue(first.text, first.number);
      if (!v) return v;
      // Further lines at this depth would continue the value.
      if (i_ < lines_.size() && lines_[i_].indent >= indent) {
        while (i_ < lines_.size() && lines_[i_].indent >= indent) ++i_;
        return unsupported(first.number, "values over several lines");
      }
      return v;
    }
    return mapping(indent);
  }

  platform::Result<Node> sequence(size_t indent) {
    Node seq;
    seq.kind = Kind::Sequence;
    seq.line = lines_[i_].number;
    // Items are not needed by any reader of this file: note the shape, skip the lines.
    while (i_ < lines_.size() && (lines_[i_].indent > indent || (lines_[i_].indent == indent && isSequenceItem(lines_[i_].text))))
      ++i_;
    return seq;
  }

  platform::Result<Node> mapping(size_t indent) {
    Node map;
    map.kind = Kind::Mapping;
    map.line = lines_[i_].number;
    while (i_ < lines_.size() && lines_[i_].indent == indent) {
      const Line& line = lines_[i_];
      size_t colon = keyEnd(line.text);
      if (colon == std::string_view::npos) {
        if (isSequenceItem(line.text)) return platform::fail(errorAt(line.number, "a list item where a key was expected"));
        return platform::fail(errorAt(line.number, "expected 'key: value'"));
      }
      std::string_view keyText(line.text.data(), colon);
      while (!keyText.empty() && isBlank(keyText.back())) keyText.remove_suffix(1);
      auto key = inlineValue(keyText, line.number);
      if (!key) return key;
      if (key->kind != Kind::Scalar && key->kind != Kind::Null)
        return platform::fail(errorAt(line.number, "mapping keys must be plain values"));
      for (const auto& [name, _] : map.entries)
        if (name == key->text) return platform::fail(errorAt(line.number, "key \"" + name + "\" appears twice"));

      std::string_view rest = std::string_view(line.text).substr(colon + 1);
      while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
      ++i_;
      Node value;
      value.line = line.number;
      if (rest.empty()) {
        if (i_ < lines_.size() && lines_[i_].indent > indent) {
          auto child = block(lines_[i_].indent);
          if (!child) return child;
          value = std::move(*child);
        } else if (i_ < lines_.size() && lines_[i_].indent == indent && isSequenceItem(lines_[i_].text)) {
          auto child = sequence(indent);
          if (!child) return child;
          value = std::move(*child);
        }
      } else {
        auto v = inlineValue(rest, line.number);
        if (!v) return v;
        value = std::move(*v);
        if (i_ < lines_.size() && lines_[i_].indent > indent) {
          skipDeeperThan(indent);
          if (value.kind != Kind::Unsupported) value = unsupported(line.number, "values over several lines");
        }
      }
      map.entries.emplace_back(key->text, std::move(value));
    }
    if (i_ < lines_.size() && lines_[i_].indent > indent)
      return platform::fail(errorAt(lines_[i_].number, "unexpected indentation"));
    return map;
  }

  void skipDeeperThan(size_t indent) {
    while (i_ < lines_.size() && lines_[i_].indent > indent) ++i_;
  }

  std::vector<Line> lines_;
  size_t i_ = 0;
};

}  // namespace

platform::Result<Node> Parse(const std::string& text) {
  auto lines = splitLines(text);
  if (!lines) return platform::fail(lines.error());
  return BlockParser(std::move(*lines)).document();
}

}  // namespace config::yaml
