#include "config/yaml_reader.hpp"

#include <gtest/gtest.h>

namespace config::yaml {
namespace {

// A compact rendering of a node tree, to compare whole documents at once:
// null ~, scalars in <>, mappings {k=v,...}, sequences [], unsupported !(what).
std::string show(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "~";
    case Node::Kind::Scalar: return "<" + n.text + ">";
    case Node::Kind::Sequence: return "[]";
    case Node::Kind::Unsupported: return "!(" + n.text + ")";
    case Node::Kind::Mapping: {
      std::string out = "{";
      for (size_t i = 0; i < n.entries.size(); ++i) {
        if (i) out += ",";
        out += n.entries[i].first + "=" + show(n.entries[i].second);
      }
      return out + "}";
    }
  }
  return "?";
}

struct Case {
  const char* name;
  std::string yaml;
  std::string want;  // show() of the result, or the error text when it starts with "line "
};

TEST(YamlReader, Documents) {
  const Case cases[] = {
      {"empty", "", "~"},
      {"comments and blank lines only", "# a\n\n   # b\n", "~"},
      {"block mapping", "a: 1\nb: two words\n", "{a=<1>,b=<two words>}"},
      {"nested block mapping", "s:\n  web: 10.0.0.1\n  db: h\nt: x\n", "{s={web=<10.0.0.1>,db=<h>},t=<x>}"},
      {"deeper nesting and outdent", "a:\n    b:\n        c: d\n    e: f\ng: h\n", "{a={b={c=<d>},e=<f>},g=<h>}"},
      {"url with colons", "addr: https://vault.example:8200/v1\n", "{addr=<https://vault.example:8200/v1>}"},
      {"comments after values", "a: b # note\nc: \"d # kept\" # note\ne: f#kept\n", "{a=<b>,c=<d # kept>,e=<f#kept>}"},
      {"null forms", "a:\nb: ~\nc: null\nd: NULL\ne: \"null\"\n", "{a=~,b=~,c=~,d=~,e=<null>}"},
      {"double-quoted escapes", R"(a: "q\" b\\ n\n t\t x\x41 u\u00e9 U\U0001F600 s\/")",
       "{a=<q\" b\\ n\n t\t xA u\xC3\xA9 U\xF0\x9F\x98\x80 s/>}"},
      {"single-quoted", "a: 'it''s # here'\n", "{a=<it's # here>}"},
      {"quoted keys", "\"my: key\": v\n'x y': w\n", "{my: key=<v>,x y=<w>}"},
      {"flow mappings", "a: {}\nb: {x: 1, 'y': \"2\", z: }\nc: {k: {n: v}}\n", "{a={},b={x=<1>,y=<2>,z=~},c={k={n=<v>}}}"},
      {"flow sequence", "a: [1, [2, 3], {b: c}]\n", "{a=[]}"},
      {"block sequence value", "a:\n  - x\n  - y\nb: z\n", "{a=[],b=<z>}"},
      {"block sequence at the key's indent", "a:\n- x\n- y\nb: z\n", "{a=[],b=<z>}"},
      {"document markers", "--- # start\na: b\n...\n", "{a=<b>}"},
      {"root flow mapping", "{vault_addr: x, servers: {a: b}}\n", "{vault_addr=<x>,servers={a=<b>}}"},
      {"crlf line ends", "a: b\r\nc:\r\n  d: e\r\n", "{a=<b>,c={d=<e>}}"},
      {"byte order mark", "\xEF\xBB\xBF" "a: b\n", "{a=<b>}"},
      {"root scalar", "hello\n", "<hello>"},
      {"root list", "- a\n- b\n", "[]"},
      {"indented root", "  a: b\n  c: d\n", "{a=<b>,c=<d>}"},
      {"unicode", "서버: 호스트\n", "{서버=<호스트>}"},
      {"anchors and tags", "a: &x v\nb: !!str w\nc: *x\n",
       "{a=!(anchors, aliases and tags),b=!(anchors, aliases and tags),c=!(anchors, aliases and tags)}"},
      {"block scalar", "a: |\n  text\n  more\nb: c\n", "{a=!(block scalars),b=<c>}"},
      {"plain value over two lines", "a: one\n  two\nb: c\n", "{a=!(values over several lines),b=<c>}"},
      {"nested plain value over two lines", "a:\n  one\n  two\n", "{a=!(values over several lines)}"},
      // Not YAML at all.
      {"unclosed flow", "a: [b\n", "line 1: '[' not closed on its line"},
      {"unclosed quote", "a: \"b\n", "line 1: quoted value not closed on its line"},
      {"text after quoted value", "a: \"b\" c\n", "line 1: unexpected text after the value"},
      {"mapping inside a value", "a: b: c\n", "line 1: a mapping cannot start inside a value"},
      {"duplicate key", "a: 1\na: 2\n", "line 2: key \"a\" appears twice"},
      {"duplicate flow key", "a: {b: 1, b: 2}\n", "line 1: key \"b\" appears twice"},
      {"tab indentation", "a:\n\tb: c\n", "line 2: tabs cannot indent"},
      {"bad indentation", "a:\n    b: c\n  d: e\n", "line 3: unexpected indentation"},
      {"list item among keys", "a: b\n- c\n", "line 2: a list item where a key was expected"},
      {"line without a key", "a: b\nc\n", "line 2: expected 'key: value'"},
      {"second document", "a: b\n---\nc: d\n", "line 2: only one document is read"},
      {"reserved indicator", "a: @b\n", "line 1: a value cannot start with '@'"},
      {"unknown escape", "a: \"\\q\"\n", "line 1: unknown escape '\\q' in quoted value"},
      {"missing comma in flow", "a: {b: c d: e}\n", "line 1: expected ',' or '}' in flow mapping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Parse(c.yaml);
    if (c.want.starts_with("line ")) {
      ASSERT_FALSE(got.has_value()) << show(*got);
      EXPECT_EQ(got.error().message, c.want);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(show(*got), c.want);
    }
  }
}

TEST(YamlReader, LinesOfNodes) {
  auto got = Parse("# head\n\na: 1\nservers:\n  web:\n    h: x\n");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->entries.size(), 2u);
  EXPECT_EQ(got->entries[0].second.line, 3);
  EXPECT_EQ(got->entries[1].second.line, 5);
  EXPECT_EQ(got->entries[1].second.entries.at(0).second.line, 6);
}

}  // namespace
}  // namespace config::yaml
