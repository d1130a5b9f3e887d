/*
 * Checks the configuration record from pure text up to the disk. The parse tests compare YAML text
 * with an expected record or error, and the encode tests send records through encode and parse and
 * expect the same record back, first with chosen values and then with random ones. The file tests
 * use a fixture that points HOME at a directory of its own, because defaultPath follows HOME, and
 * then check what save and load do to files, modes and error messages. The table loops set a
 * SCOPED_TRACE, so a failed check shows which input caused it.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "standin_env.hpp"

namespace config {
namespace {

using Servers = std::map<std::string, std::string>;

// One row of the parse table. A successful row compares addr and servers; a failing row compares
// only the error and leaves both empty.
struct ParseCase {
  const char* name;
  std::string yaml;
  std::string addr;
  Servers servers;
  std::string error;  // prefix of the error; empty: success
};

TEST(ConfigParse, Cases) {
  const ParseCase cases[] = {
      {"full record",
       "vault_addr: https://v:8200\nservers:\n  web: 10.0.0.1\n  db: db.internal\n",
       "https://v:8200",
       {{"web", "10.0.0.1"}, {"db", "db.internal"}},
       ""},
      {"empty file", "", "", {}, ""},
      {"only a comment", "# nothing yet\n", "", {}, ""},
      {"empty servers mapping", "vault_addr: x\nservers: {}\n", "x", {}, ""},
      {"null servers", "vault_addr: x\nservers:\n", "x", {}, ""},
      {"missing vault_addr", "servers:\n  a: b\n", "", {{"a", "b"}}, ""},
      {"null vault_addr", "vault_addr: ~\n", "", {}, ""},
      {"unknown keys ignored", "vault_addr: x\nextra: [1, 2]\nnested: {a: b}\n", "x", {}, ""},
      {"quoted values",
       "vault_addr: \"\"\nservers:\n  \"my server\": \"host:22\"\n",
       "",
       {{"my server", "host:22"}},
       ""},
      {"not valid YAML", "vault_addr: [unclosed\n", "", {}, "invalid config: "},
      {"tab indentation", "servers:\n\tweb: h\n", "", {}, "invalid config: "},
      {"servers a list",
       "servers:\n  - web\n",
       "",
       {},
       "invalid config: line 2: servers must be a mapping, not a list"},
      {"servers a scalar", "servers: web\n", "", {}, "invalid config: line 1: servers must be a mapping, not a scalar"},
      {"host a mapping",
       "servers:\n  web:\n    host: h\n",
       "",
       {},
       "invalid config: line 3: the host of server web must be a string, not a mapping"},
      {"vault_addr a list",
       "vault_addr: [a]\n",
       "",
       {},
       "invalid config: line 1: vault_addr must be a string, not a list"},
      {"document a list", "- a\n- b\n", "", {}, "invalid config: line 1: the file must hold a mapping, not a list"},
      {"document a scalar", "hello\n", "", {}, "invalid config: line 1: the file must hold a mapping, not a scalar"},
      {"hand-edited: anchors, block scalar, flow, markers",
       "%YAML 1.1\n--- # servers\nvault_addr: >-\n  https://v:8200\nservers: {web: &h 10.0.0.1, web2: *h,\n"
       "  db: 'db.internal'}\n...\n",
       "https://v:8200",
       {{"web", "10.0.0.1"}, {"web2", "10.0.0.1"}, {"db", "db.internal"}},
       ""},
      {"duplicate server",
       "servers:\n  web: a\n  web: b\n",
       "",
       {},
       "invalid config: line 3, column 3: key \"web\" appears twice"},
      {"syntax error",
       "servers: [web\n",
       "",
       {},
       "invalid config: line 2, column 1: did not find expected ',' or ']' while parsing a flow sequence"},
      {"too deep",
       std::string(100, '['),
       "",
       {},
       "invalid config: line 1, column 65: collections nest deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.yaml);
    if (c.error.empty()) {
      // ASSERT leaves the whole test on failure, which is needed because the lines below
      // dereference the result; the remaining rows are then not run.
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->vaultAddr, c.addr);
      EXPECT_EQ(got->servers, c.servers);
    } else {
      ASSERT_FALSE(got.has_value());
      // Only the start is compared, so a row can give just "invalid config: " and leave the
      // parser's own wording open.
      EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
      // The bare prefix is 16 characters long; anything longer shows that a cause was added behind
      // it.
      EXPECT_GT(got.error().message.size(), std::string("invalid config: ").size()) << "decoder message missing";
    }
  }
}

// vault_transport is kept as written (vault/ judges its value) and saved
// back only when set.
TEST(ConfigParse, VaultTransport) {
  auto got = parse("vault_addr: x\nvault_transport: client\n");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->vaultTransport, "client");
  auto list = parse("vault_transport: [http]\n");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "invalid config: line 1: vault_transport must be a string, not a list");

  // The members are filled in declaration order, so the transport is the third value, after the
  // servers.
  Config cfg{"http://a", {}, "http"};
  auto back = parse(encode(cfg));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->vaultTransport, "http");
  // An unset transport is left out of the text altogether; parse then leaves the member at its
  // default, the empty string.
  EXPECT_EQ(encode(Config{"http://a", {}, ""}).find("vault_transport"), std::string::npos);
}

TEST(ConfigEncode, RoundTrips) {
  // Many of these texts mean something else in YAML when written bare: "yes" and "~" are not plain
  // strings there, and "#" can open a comment. They survive because the encoder quotes names and
  // hosts. Tab, newline and carriage return take their own escapes, while bell and delete take the
  // two-digit hex form. The space after \x07 matters in C++ too: a "d" directly behind it would be
  // read as one more hex digit.
  const Config cases[] = {
      {"https://vault.example:8200", {{"web", "10.0.0.1"}, {"db", "db.internal"}}},
      {"", {}},
      {"http://a", {{"odd: name", "#not-a-comment"}, {"yes", "no"}, {"multi", "a\nb"}, {"num", "0123"}}},
      {"quote\" back\\slash",
       {{"tab\there", "bell\x07 del\x7f cr\r"},
        {"~", "null"},
        {"한국", "서버.예"},
        {" lead", "trail "},
        {"- dash", "[x]"},
        {"", "empty name"}}},
  };
  for (const auto& cfg : cases) {
    std::string yaml = encode(cfg);
    SCOPED_TRACE(yaml);
    auto back = parse(yaml);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->vaultAddr, cfg.vaultAddr);
    EXPECT_EQ(back->servers, cfg.servers);
    // Both keys always present, vault_addr first.
    EXPECT_TRUE(yaml.starts_with("vault_addr:"));
    // The leading newline ties the match to the start of a line. A name or host cannot produce it,
    // since quoted() writes a line break as an escape. The record without servers passes as well,
    // through "servers: {}".
    EXPECT_NE(yaml.find("\nservers:"), std::string::npos);
  }
}

// Saved records read back the same, whatever their text: random names and
// hosts built from pieces YAML gives a meaning to.
TEST(ConfigEncode, RandomRecordsRoundTrip) {
  // Each piece must be valid UTF-8 by itself, so that joined pieces still pass checkEncodable.
  // Some sit on the borders of the encoder's escape ranges: C2 9F is U+009F, the last character of
  // the hex-escaped range, while C2 A0 is U+00A0 and is copied as it is.
  const std::vector<std::string> pieces = {"a",
                                           "web",
                                           " ",
                                           "  ",
                                           "\t",
                                           "\n",
                                           "\r",
                                           "\"",
                                           "'",
                                           "\\",
                                           ":",
                                           ": ",
                                           "#",
                                           " #",
                                           "-",
                                           "- ",
                                           "?",
                                           "? ",
                                           ",",
                                           "[",
                                           "]",
                                           "{",
                                           "}",
                                           "&",
                                           "*",
                                           "!",
                                           "|",
                                           ">",
                                           "%",
                                           "@",
                                           "`",
                                           "~",
                                           "null",
                                           "Null",
                                           "yes",
                                           "no",
                                           "on",
                                           "off",
                                           "true",
                                           "0",
                                           "0123",
                                           "1e3",
                                           "0x1f",
                                           ".inf",
                                           "---",
                                           "...",
                                           "<<",
                                           "=",
                                           "\x01",
                                           "\x1b",
                                           "\x7f",
                                           "\0",
                                           "\xC2\x85",  // NEL, a line break in YAML 1.1
                                           "\xC2\x9F",  // a C1 control
                                           "\xC2\xA0",  // no-break space
                                           "\xE2\x80\xA8",
                                           "\xE2\x80\xA9",  // line and paragraph separators
                                           "\xEF\xBB\xBF",  // byte order mark
                                           "\xEF\xBF\xBE",
                                           "\xEF\xBF\xBF",  // non-characters
                                           "한국",
                                           "é",
                                           "\xF0\x9F\x98\x80"};
  // A fixed seed gives the same records on each run, so a failure can be repeated. Adding a piece
  // or another draw changes the records that follow.
  std::mt19937 rng(20261215);
  auto text = [&](size_t maxPieces) {
    std::string out;
    // The count is drawn once, before the loop, from 0 to maxPieces inclusive: text(6) takes the
    // remainder by 7. Empty names and hosts therefore occur too.
    for (size_t n = rng() % (maxPieces + 1); n > 0; --n) out += pieces[rng() % pieces.size()];
    return out;
  };
  // Rounds 0, 25, 50 and so on up to 275 get an extra name of at least 2000 characters, past the
  // 512 at which entry() changes to the explicit "? key" form.
  for (int round = 0; round < 300; ++round) {
    Config cfg;
    cfg.vaultAddr = text(6);
    // Makes 0 to 5 assignments; a name drawn twice overwrites its earlier host, so the map can end
    // up smaller.
    for (size_t n = rng() % 6; n > 0; --n) cfg.servers[text(6)] = text(6);
    // Now and then a name too long for a one-line YAML key.
    if (round % 25 == 0) cfg.servers[std::string(2000 + round, 'n') + text(3)] = text(3);
    // The round trip is promised only for records that pass this check, so a failure here points
    // at the pieces and not at encode or parse.
    ASSERT_TRUE(checkEncodable(cfg).has_value());
    std::string yaml = encode(cfg);
    SCOPED_TRACE(yaml);
    auto back = parse(yaml);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->vaultAddr, cfg.vaultAddr);
    EXPECT_EQ(back->servers, cfg.servers);
  }
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so the
// result compares directly with values such as 0700. A failed stat gives 0, which equals none of
// the modes expected below.
mode_t modeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the home directory is made here. The .tarn directory is left to save() or to the test,
    // so that its creation can be checked.
    home = env.root + "/home";
    platform::fs::mkdirAll(home, 0755);
    env.set("HOME", home);
  }
  testing_support::StandinEnv env{std::vector<std::string>{}};
  std::string home;
};

TEST_F(ConfigFileTest, PathFollowsHome) {
  EXPECT_EQ(defaultPath(), home + "/.tarn/config.yaml");
  // Changing HOME between two calls shows that the path is worked out at each call and not
  // remembered.
  env.set("HOME", "");
  EXPECT_EQ(defaultPath(), ".tarn/config.yaml");
}

TEST_F(ConfigFileTest, SaveCreatesPrivateFileAndLoadReadsItBack) {
  EXPECT_FALSE(exists());
  // save has to make .tarn itself before it can write the file, with the modes checked below.
  ASSERT_TRUE(save({"https://v", {{"web", "h1"}}}).has_value());
  EXPECT_TRUE(exists());
  EXPECT_EQ(modeOf(home + "/.tarn"), 0700u);
  EXPECT_EQ(modeOf(home + "/.tarn/config.yaml"), 0600u);
  auto cfg = load();
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message;
  EXPECT_EQ(cfg->vaultAddr, "https://v");
  EXPECT_EQ(cfg->servers, (Servers{{"web", "h1"}}));

  // A second save replaces everything and keeps the modes chosen by the user.
  ::chmod((home + "/.tarn/config.yaml").c_str(), 0640);
  ::chmod((home + "/.tarn").c_str(), 0750);
  // The empty record would expose a merge: if old entries survived, "web" would still be there
  // after the load.
  ASSERT_TRUE(save({"", {}}).has_value());
  // save asks for 0600 and 0700 again, so finding 0640 and 0750 shows that those modes apply only
  // to what is newly made.
  EXPECT_EQ(modeOf(home + "/.tarn/config.yaml"), 0640u);
  EXPECT_EQ(modeOf(home + "/.tarn"), 0750u);
  cfg = load();
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->vaultAddr, "");
  EXPECT_TRUE(cfg->servers.empty());
}

TEST_F(ConfigFileTest, LoadFailures) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string error;
  };
  const std::string dir = home + "/.tarn";
  const std::string file = dir + "/config.yaml";
  // The first two rows fail while reading and get the same fixed message, whatever the cause. The
  // third file can be read and fails in parse, hence the other prefix.
  const Case cases[] = {
      {"missing file", [] {}, "config not found: run 'tarn init' first"},
      {"a directory", [&] { platform::fs::mkdirAll(file, 0700); }, "config not found: run 'tarn init' first"},
      {"not YAML",
       [&] {
         platform::fs::mkdirAll(dir, 0700);
         (void)platform::fs::replaceFile(file, "a: [b\n", 0600);
       },
       "invalid config: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without .tarn; otherwise the directory that the second row puts at
    // config.yaml would be in the way of the file the third row writes. Removing a path that does
    // not exist is not an error.
    std::filesystem::remove_all(dir);
    c.prepare();
    auto got = load();
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
  }
  // Something at the path, even a directory, counts as existing.
  EXPECT_TRUE(exists());
}

// Text YAML cannot hold is refused before anything is written.
TEST_F(ConfigFileTest, SaveRefusesTextThatIsNotUTF8) {
  struct Case {
    const char* name;
    Config cfg;
    std::string error;
  };
  // Three ways to break UTF-8: the byte FF never occurs in it, C3 opens a two-byte sequence that
  // is cut short, and ED A0 80 would encode the surrogate U+D800. The expected server name holds a
  // backslash and "xc3" as plain characters, because the message quotes the name.
  const Case cases[] = {
      {"address", {"http://v\xff", {}}, "cannot save config: vault_addr is not valid UTF-8"},
      {"server name", {"", {{"we\xc3", "h"}}}, "cannot save config: a server name is not valid UTF-8: \"we\\xc3\""},
      {"host", {"", {{"web", "h\xed\xa0\x80"}}}, "cannot save config: the host of server \"web\" is not valid UTF-8"},
  };
  // A good file must exist first, so that the loop can show that a refused save leaves it
  // untouched.
  ASSERT_TRUE(save({"https://v", {{"web", "h1"}}}).has_value());
  const std::string before = *platform::fs::readFile(defaultPath());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = save(c.cfg);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, c.error);
    EXPECT_EQ(*platform::fs::readFile(defaultPath()), before);
  }
}

TEST_F(ConfigFileTest, SaveFailsWhenTheDirectoryCannotBeMade) {
  // A file where the directory should be.
  ASSERT_TRUE(platform::fs::replaceFile(home + "/.tarn", "", 0600).has_value());
  // mkdirAll meets the regular file and fails. Its error comes back as it is, without the "cannot
  // save config" prefix that only the encoding check adds.
  auto got = save({"x", {}});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "mkdir " + home + "/.tarn: not a directory");
}

}  // namespace
}  // namespace config
