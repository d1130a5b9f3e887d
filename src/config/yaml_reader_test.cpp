/*
 * Tests the YAML reader by parsing short texts and comparing either the whole resulting tree or
 * the exact error. Most inputs sit in tables of cases that go through check(), which renders a
 * tree with show() so that one string comparison covers its shape, kinds and text. Positions do
 * not appear in that rendering, so they have a test of their own. The last two tests build large
 * inputs with repeat() and probe both sides of the depth and alias limits.
 */
#include "config/yaml_reader.hpp"

#include <gtest/gtest.h>

namespace config::yaml {
namespace {

// A compact rendering of a node tree, to compare whole documents at once:
// null ~, scalars in <>, mappings {k=v,...}, sequences [a,b].
std::string show(const Node& n) {
  // The brackets keep kinds apart that would otherwise print alike: a null is ~ while the quoted
  // text "null" is <null>. Keys are printed bare, so a null key, which the reader stores as empty
  // text, shows as {=<v>}.
  switch (n.kind) {
    case Node::Kind::Null:
      return "~";
    case Node::Kind::Scalar:
      return "<" + n.text + ">";
    case Node::Kind::Sequence: {
      std::string out = "[";
      // The separator goes before every item but the first, so an empty sequence gives [] and two
      // items give [<a>,<b>].
      for (size_t i = 0; i < n.items.size(); ++i) out += (i ? "," : "") + show(n.items[i]);
      return out + "]";
    }
    case Node::Kind::Mapping: {
      std::string out = "{";
      // Entries are rendered in the order the reader stored them, so a change in key order fails
      // the comparison as well.
      for (size_t i = 0; i < n.entries.size(); ++i) {
        if (i) out += ",";
        out += n.entries[i].key + "=" + show(n.entries[i].value);
      }
      return out + "}";
    }
  }
  // Each kind above returns, so this is reached only by a value outside the enumeration.
  return "?";
}

struct Case {
  const char* name;
  std::string yaml;
  std::string want;  // show() of the result, or the error text when it starts with "line "
};

// Runs one case. A failing ASSERT leaves only this function, before the result or error that is
// not there gets read, and the caller's loop goes on to the next case. The trace adds the case's
// name to the failure output.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  auto got = parse(c.yaml);
  // The prefix cannot be mistaken for a tree, since the renderings of the four kinds start with ~,
  // <, [ or {.
  if (c.want.starts_with("line ")) {
    ASSERT_FALSE(got.has_value()) << show(*got);
    EXPECT_EQ(got.error().message, c.want);
  } else {
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(show(*got), c.want);
  }
}

TEST(YamlReader, Documents) {
  const Case cases[] = {
      {"empty", "", "~"},
      {"comments and blank lines only", "# a\n\n   # b\n", "~"},
      {"block mapping", "a: 1\nb: two words\n", "{a=<1>,b=<two words>}"},
      {"nested block mapping", "s:\n  web: 10.0.0.1\n  db: h\nt: x\n", "{s={web=<10.0.0.1>,db=<h>},t=<x>}"},
      {"deeper nesting and outdent", "a:\n    b:\n        c: d\n    e: f\ng: h\n", "{a={b={c=<d>},e=<f>},g=<h>}"},
      {"url with colons", "addr: https://vault.example:8200/v1\n", "{addr=<https://vault.example:8200/v1>}"},
      {"comments after values", "a: b # note\nc: \"d # kept\" # note\ne: f#kept\n", "{a=<b>,c=<d # kept>,e=<f#kept>}"},
      {"null forms", "a:\nb: ~\nc: null\nd: NULL\ne: \"null\"\nf: 'Null'\n", "{a=~,b=~,c=~,d=~,e=<null>,f=<Null>}"},
      {"no numbers or booleans", "a: yes\nb: 0123\nc: 1e3\nd: off\n", "{a=<yes>,b=<0123>,c=<1e3>,d=<off>}"},
      {"double-quoted escapes", R"(a: "q\" b\\ n\n t\t x\x41 u\u00e9 U\U0001F600 s\/")",
       "{a=<q\" b\\ n\n t\t xA u\xC3\xA9 U\xF0\x9F\x98\x80 s/>}"},
      {"single-quoted", "a: 'it''s # here'\n", "{a=<it's # here>}"},
      {"quoted keys", "\"my: key\": v\n'x y': w\n", "{my: key=<v>,x y=<w>}"},
      {"null key", "~: v\n", "{=<v>}"},
      {"flow mappings", "a: {}\nb: {x: 1, 'y': \"2\", z: }\nc: {k: {n: v}}\n",
       "{a={},b={x=<1>,y=<2>,z=~},c={k={n=<v>}}}"},
      {"flow sequence", "a: [1, [2, 3], {b: c}]\n", "{a=[<1>,[<2>,<3>],{b=<c>}]}"},
      {"block sequence value", "a:\n  - x\n  - y\nb: z\n", "{a=[<x>,<y>],b=<z>}"},
      {"block sequence at the key's indent", "a:\n- x\n- y\nb: z\n", "{a=[<x>,<y>],b=<z>}"},
      {"document markers", "--- # start\na: b\n...\n", "{a=<b>}"},
      {"directive", "%YAML 1.1\n---\na: b\n", "{a=<b>}"},
      {"root flow mapping", "{vault_addr: x, servers: {a: b}}\n", "{vault_addr=<x>,servers={a=<b>}}"},
      {"crlf line ends", "a: b\r\nc:\r\n  d: e\r\n", "{a=<b>,c={d=<e>}}"},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "a: b\n",
       "{a=<b>}"},
      {"root scalar", "hello\n", "<hello>"},
      {"root list", "- a\n- b\n", "[<a>,<b>]"},
      {"indented root", "  a: b\n  c: d\n", "{a=<b>,c=<d>}"},
      {"unicode", "서버: 호스트\n", "{서버=<호스트>}"},
      {"anchors, aliases and tags", "a: &x v\nb: !!str w\nc: *x\nd: !!str null\ne: !!null x\n",
       "{a=<v>,b=<w>,c=<v>,d=<null>,e=~}"},
      {"alias of a mapping", "base: &b {h: x}\nother: *b\n", "{base={h=<x>},other={h=<x>}}"},
      {"alias as a key", "k: &k web\n*k : h\n", "{k=<web>,web=<h>}"},
      {"anchor redefined", "a: &x 1\nb: *x\nc: &x 2\nd: *x\n", "{a=<1>,b=<1>,c=<2>,d=<2>}"},
      {"literal block scalar", "a: |\n  text\n  more\nb: c\n", "{a=<text\nmore\n>,b=<c>}"},
      {"folded block scalar", "a: >-\n  one\n  two\n\n  three\n", "{a=<one two\nthree>}"},
      {"plain value over two lines", "a: one\n  two\nb: c\n", "{a=<one two>,b=<c>}"},
      {"nested plain value over two lines", "a:\n  one\n  two\n", "{a=<one two>}"},
      {"quoted value over two lines", "a: \"one\n  two\"\n", "{a=<one two>}"},
      {"explicit key", "? a\n: b\n", "{a=<b>}"},
      // Not YAML, or not a tree this reader takes.
      {"unclosed flow", "a: [b\n", "line 2, column 1: did not find expected ',' or ']' while parsing a flow sequence"},
      {"unclosed quote", "a: \"b\n", "line 2, column 1: found unexpected end of stream while scanning a quoted scalar"},
      {"text after quoted value", "a: \"b\" c\n",
       "line 1, column 8: did not find expected key while parsing a block mapping"},
      {"mapping inside a value", "a: b: c\n", "line 1, column 5: mapping values are not allowed in this context"},
      {"duplicate key", "a: 1\na: 2\n", "line 2, column 1: key \"a\" appears twice"},
      {"duplicate key, one quoted", "a: 1\n'a': 2\n", "line 2, column 1: key \"a\" appears twice"},
      {"duplicate flow key", "a: {b: 1, b: 2}\n", "line 1, column 11: key \"b\" appears twice"},
      {"duplicate key through an alias", "a: &k x\n*k : 1\nx: 2\n", "line 3, column 1: key \"x\" appears twice"},
      {"tab indentation", "a:\n\tb: c\n",
       "line 2, column 1: found character that cannot start any token while scanning for the next token"},
      {"bad indentation", "a:\n    b: c\n  d: e\n",
       "line 3, column 3: did not find expected key while parsing a block mapping"},
      {"list item among keys", "a: b\n- c\n",
       "line 2, column 1: did not find expected key while parsing a block mapping"},
      {"line without a key", "a: b\nc\n", "line 3, column 1: could not find expected ':' while scanning a simple key"},
      {"second document", "a: b\n---\nc: d\n", "line 2, column 1: only one document is read"},
      {"reserved indicator", "a: @b\n",
       "line 1, column 4: found character that cannot start any token while scanning for the next token"},
      {"unknown escape", "a: \"\\q\"\n",
       "line 1, column 5: found unknown escape character while parsing a quoted scalar"},
      {"missing comma in flow", "a: {b: c d: e}\n",
       "line 1, column 11: did not find expected ',' or '}' while parsing a flow mapping"},
      {"mapping as a key", "? {a: b}\n: c\n", "line 1, column 3: mapping keys must be scalars"},
      {"list as a key", "[a]: c\n", "line 1, column 1: mapping keys must be scalars"},
      {"list through an alias as a key", "a: &l [x]\n*l : c\n", "line 2, column 1: mapping keys must be scalars"},
      {"unknown alias", "a: *nowhere\n", "line 1, column 4: unknown alias *nowhere"},
      {"alias before its anchor", "a: *x\nb: &x v\n", "line 1, column 4: unknown alias *x"},
      {"invalid UTF-8", "a: b\nc: \xC3(\n", "line 2, column 5: invalid trailing UTF-8 octet"},
      {"control character", "a: b\x01\n", "line 1, column 5: control characters are not allowed"},
  };
  for (const auto& c : cases) check(c);
}

TEST(YamlReader, LinesAndColumnsOfNodes) {
  auto got = parse("# head\n\na: 1\nservers:\n  web:\n    h: x\nlist:\n  - [x, y]\n");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // Stops the test here on a wrong count, because the unchecked indexing below needs all three
  // entries.
  ASSERT_EQ(got->entries.size(), 3u);
  EXPECT_EQ(got->entries[0].value.line, 3);
  EXPECT_EQ(got->entries[0].value.column, 4);
  EXPECT_EQ(got->entries[1].value.line, 5);
  EXPECT_EQ(got->entries[1].value.column, 3);
  EXPECT_EQ(got->entries[1].value.entries.at(0).value.line, 6);
  EXPECT_EQ(got->entries[1].value.entries.at(0).value.column, 5);
  const Node& inner = got->entries[2].value.items.at(0);
  EXPECT_EQ(inner.line, 8);
  EXPECT_EQ(inner.column, 5);
  // In "  - [x, y]" the dash is at column 3, the bracket at 5, x at 6 and y at 9.
  EXPECT_EQ(inner.items.at(1).column, 9);
}

// Joins n copies of a piece; zero copies give an empty string. Reserving first avoids regrowth for
// inputs of some 300,000 bytes.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Deep nesting is refused at the limit, not followed down until the stack
// runs out.
TEST(YamlReader, NestingIsLimited) {
  const std::string depth = std::to_string(kMaxDepth);
  // Up to the limit is fine.
  auto flowAtLimit = parse(repeat("[", kMaxDepth) + repeat("]", kMaxDepth));
  ASSERT_TRUE(flowAtLimit.has_value()) << flowAtLimit.error().message;
  std::string blockAtLimit;
  // Each line is indented one space more than the last, so each opens a mapping inside the
  // previous one. With a limit of 64 this loop opens 63, and the line added after it opens the
  // last one allowed; the scalar v adds no level.
  for (int i = 0; i < kMaxDepth - 1; ++i) blockAtLimit += std::string(i, ' ') + "k:\n";
  blockAtLimit += std::string(kMaxDepth - 1, ' ') + "k: v\n";
  ASSERT_TRUE(parse(blockAtLimit).has_value());

  std::string deepBlock;
  for (int i = 0; i < 2000; ++i) deepBlock += std::string(i, ' ') + "k:\n";
  // The error is placed at the first collection past the limit, the 65th. In the flow mapping case
  // the root mapping already takes one level, so that is the 64th brace: the first is at column 4
  // and they are 4 apart, giving 4 + 4 * 63 = 256. Block sequences are 2 apart, so the 65th dash
  // is at 129. The unclosed inputs report depth rather than a missing bracket, because reading
  // stops before their end.
  const Case cases[] = {
      {"one past the limit", repeat("[", kMaxDepth + 1) + repeat("]", kMaxDepth + 1),
       "line 1, column " + std::to_string(kMaxDepth + 1) + ": collections nest deeper than " + depth + " levels"},
      {"40000 flow sequences", repeat("[", 40000),
       "line 1, column " + std::to_string(kMaxDepth + 1) + ": collections nest deeper than " + depth + " levels"},
      {"flow mappings", "a: " + repeat("{b: ", 40000),
       "line 1, column " + std::to_string(4 + 4 * (kMaxDepth - 1)) + ": collections nest deeper than " + depth +
           " levels"},
      {"2000 levels of indentation", deepBlock,
       "line " + std::to_string(kMaxDepth + 1) + ", column " + std::to_string(kMaxDepth + 1) +
           ": collections nest deeper than " + depth + " levels"},
      {"20000 block sequences on one line", repeat("- ", 20000) + "x\n",
       "line 1, column " + std::to_string(2 * kMaxDepth + 1) + ": collections nest deeper than " + depth + " levels"},
  };
  for (const auto& c : cases) check(c);
}

// Aliases to aliases grow exponentially ("billion laughs"); the expansion
// stops at a fixed number of nodes.
TEST(YamlReader, AliasExpansionIsLimited) {
  // A sequence counts as a node besides its items, so a0 has 11 nodes, a1 has 1 + 10 * 11 = 111,
  // a2 has 1,111 and a3 has 11,111. Expanding the aliases in a1 to a3 adds 110 + 1,110 + 11,110 =
  // 12,330 nodes. Inside a4, seven aliases to a3 bring that to 90,107, and the eighth no longer
  // fits in 100,000.
  std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + repeat(prev + ", ", 9) + prev + "]\n";
  }
  auto got = parse(laughs);
  ASSERT_FALSE(got.has_value());
  // Only the end of the message is compared, which leaves the position of the refused alias open.
  EXPECT_TRUE(
      got.error().message.ends_with(": aliases expand to more than " + std::to_string(kMaxAliasNodes) + " nodes"))
      << got.error().message;

  // Many small aliases within the limit are fine, and expanded in full.
  std::string many = "a: &a [x, y]\nall:\n" + repeat("  - *a\n", 1000);
  // Each alias adds 3 nodes, the sequence and its two items, so 1,000 of them use 3,000 of the
  // 100,000.
  auto ok = parse(many);
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  ASSERT_EQ(ok->entries.at(1).value.items.size(), 1000u);
  EXPECT_EQ(show(ok->entries.at(1).value.items.back()), "[<x>,<y>]");

  // An anchor on a node too large to copy cannot be aliased, but the document
  // that only defines it reads fine.
  std::string big = "big: &big [" + repeat("x, ", kMaxAliasNodes + 1) + "x]\n";
  // The sequence has 100,002 items, one node more with itself. The limit applies to copies, not to
  // nodes written out in the text, so the document reads but the anchor keeps only its size.
  ASSERT_TRUE(parse(big).has_value());
  auto aliased = parse(big + "again: *big\n");
  ASSERT_FALSE(aliased.has_value());
  EXPECT_EQ(aliased.error().message,
            "line 2, column 8: aliases expand to more than " + std::to_string(kMaxAliasNodes) + " nodes");
  // The limit holds across aliases: one anchor of 60,000 nodes may be aliased
  // once, but every further alias adds its whole size again.
  const std::string sixty = "big: &big [" + repeat("x, ", 59999) + "x]\n";
  // With the sequence itself the alias adds 60,001 nodes, which leaves 39,999 for any further
  // alias.
  auto once = parse(sixty + "again: *big\n");
  ASSERT_TRUE(once.has_value()) << once.error().message;
  EXPECT_EQ(once->entries.at(1).value.items.size(), 60000u);
  for (int aliases : {2, 5}) {
    std::string text = sixty;
    for (int i = 0; i < aliases; ++i) text += "again" + std::to_string(i) + ": *big\n";
    auto refused = parse(text);
    ASSERT_FALSE(refused.has_value()) << aliases << " aliases";
    EXPECT_EQ(refused.error().message,
              "line 3, column 9: aliases expand to more than " + std::to_string(kMaxAliasNodes) + " nodes");
  }
}

}  // namespace
}  // namespace config::yaml
