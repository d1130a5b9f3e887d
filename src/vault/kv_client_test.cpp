#include "vault/kv_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "standin_env.hpp"

namespace vault {
namespace {

using Names = std::vector<std::string>;

struct ListCase {
  const char* name;
  std::string json;
  // Compared on success rows; on a row with an error it stays {} and is not looked at.
  Names want;
  std::string error;  // empty: success
};

// Two layouts are accepted: a bare array, and an object with the names under data.keys. A missing
// or null step on the way to the names gives an empty list, while a wrong type fails with the
// place it was found, such as data.keys[0]. Names keep the order of the document and are not
// sorted.
TEST(ParseListResponse, Shapes) {
  const ListCase cases[] = {
      {"bare array", R"(["github/", "solo"])", {"github/", "solo"}, ""},
      {"bare array pretty with newline", "[\n  \"b\",\n  \"a/\"\n]\n", {"b", "a/"}, ""},
      {"empty array", "[]", {}, ""},
      {"object form", R"({"data": {"keys": ["x/", "y"]}, "warnings": null})", {"x/", "y"}, ""},
      {"object form keeps order", R"({"data": {"keys": ["z", "a"]}})", {"z", "a"}, ""},
      {"no keys member", R"({"data": {}})", {}, ""},
      {"null keys", R"({"data": {"keys": null}})", {}, ""},
      {"null data", R"({"data": null})", {}, ""},
      {"no data member", R"({"request_id": "r"})", {}, ""},
      {"null element reads as empty", R"(["a", null])", {"a", ""}, ""},
      {"null element in object form", R"({"data": {"keys": [null]}})", {""}, ""},
      {"number element",
       R"(["a", 1])",
       {},
       "failed to parse list response: cannot read number at top level[1] as a string"},
      {"bool element in object form",
       R"({"data": {"keys": [true]}})",
       {},
       "failed to parse list response: cannot read boolean at data.keys[0] as a string"},
      {"object element",
       R"({"data": {"keys": [{}]}})",
       {},
       "failed to parse list response: cannot read object at data.keys[0] as a string"},
      {"list element",
       R"([["a"]])",
       {},
       "failed to parse list response: cannot read array at top level[0] as a string"},
      {"keys not a list",
       R"({"data": {"keys": "a"}})",
       {},
       "failed to parse list response: cannot read string at data.keys as a list"},
      {"data not an object",
       R"({"data": 3})",
       {},
       "failed to parse list response: cannot read number at data as an object"},
      {"top-level string", R"("a")", {}, "failed to parse list response: cannot read string at top level as an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseListResponse(c.json);
    if (c.error.empty()) {
      // ASSERT leaves the whole test at once, so *got is not read on a failed result; the rows
      // after a failing one are then not run.
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// White space is the one thing allowed around the document. Output with a warning or a second
// document after it has to fail as a whole, not be read up to the point where it stops making
// sense.
TEST(ParseResponses, TextAroundTheDocument) {
  struct Case {
    const char* name;
    std::string before, after;
    bool ok;
  };
  const Case cases[] = {
      {"white space around", " \n\t", "\n\n", true},
      {"warning line after", "", "\nWARNING: something\n", false},
      {"second document", "", " []", false},
      {"text before", "note ", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "second document" row becomes ["a"] [] here: two valid documents, but not one.
    auto list = parseListResponse(c.before + R"(["a"])" + c.after);
    EXPECT_EQ(list.has_value(), c.ok);
    if (!list) EXPECT_TRUE(list.error().message.starts_with("failed to parse list response: ")) << list.error().message;
    auto get = parseGetResponse(c.before + R"({"data": {"data": {"k": "v"}}})" + c.after);
    EXPECT_EQ(get.has_value(), c.ok);
    if (!get) EXPECT_TRUE(get.error().message.starts_with("failed to parse get response: ")) << get.error().message;
  }
  // A client that prints nothing has not answered, so empty text is an error and must not pass for
  // an empty list or secret.
  EXPECT_FALSE(parseListResponse("").has_value());
  EXPECT_FALSE(parseGetResponse("").has_value());
}

TEST(ParseResponses, ParserMessageIsKept) {
  auto got = parseGetResponse("{\"data\": {}}\nWARNING");
  ASSERT_FALSE(got.has_value());
  const auto& msg = got.error().message;
  EXPECT_TRUE(msg.starts_with("failed to parse get response: parse error at line 2, column 1: syntax error")) << msg;
  EXPECT_TRUE(msg.ends_with("expected end of input")) << msg;
}

// The time a token has left, read from the lookup without touching the
// token itself; anything but a whole number is refused, never taken as 0.
TEST(ParseTokenTTL, Shapes) {
  struct Case {
    const char* name;
    std::string json;
    int64_t want;
    bool ok;
  };
  const Case cases[] = {
      {"hours left", R"({"data": {"id": "hvs.secret", "ttl": 7200, "policies": ["default"]}})", 7200, true},
      {"never expires", R"({"data": {"ttl": 0, "expire_time": null}})", 0, true},
      {"no ttl", R"({"data": {"id": "hvs.secret"}})", 0, false},
      {"ttl as text", R"({"data": {"ttl": "1h"}})", 0, false},
      {"fractional ttl", R"({"data": {"ttl": 12.5}})", 0, false},
      {"no data", R"({"warnings": null})", 0, false},
      {"not json", "Key Value\n--- -----", 0, false},
      {"broken next to the token", R"({"data": {"ttl": 5, "id": hvs.secret}})", 0, false},
      {"text after the document", R"({"data": {"ttl": 5}} hvs.secret)", 0, false},
  };
  for (const auto& c : cases) {
    auto got = parseTokenTTL(c.json);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(*got, c.want) << c.name;
    // The rows that contain hvs.secret give this check its force: checkToken puts the parser's
    // message into a finding, so a message quoting its input would show the token.
    if (!c.ok) EXPECT_EQ(got.error().message.find("hvs.secret"), std::string::npos) << c.name;
  }
}

struct GetCase {
  const char* name;
  std::string json;
  Secret want;
  std::string error;
};

// The fields of a secret lie two levels down, at data.data. A missing or null object at either
// level reads as an empty secret, so this parser cannot tell deleted from empty; callers ask
// isDeletedVersion for that. A null value becomes "", but the number 22 is refused and not turned
// into "22".
TEST(ParseGetResponse, Shapes) {
  const GetCase cases[] = {
      {"fields",
       R"({"data": {"data": {"a": "1", "key": "-----BEGIN-----\nx\n-----END-----\n"}, "metadata": {"version": 3}}})",
       {{"a", "1"}, {"key", "-----BEGIN-----\nx\n-----END-----\n"}},
       ""},
      {"soft-deleted secret",
       R"({"data": {"data": null, "metadata": {"deletion_time": "2026-01-01T00:00:00Z"}}})",
       {},
       ""},
      {"no inner data", R"({"data": {"metadata": {}}})", {}, ""},
      {"null outer data", R"({"data": null})", {}, ""},
      {"no outer data", R"({"warnings": null})", {}, ""},
      {"null value reads as empty", R"({"data": {"data": {"a": null}}})", {{"a", ""}}, ""},
      {"empty secret", R"({"data": {"data": {}}})", {}, ""},
      {"number value",
       R"({"data": {"data": {"port": 22}}})",
       {},
       "failed to parse get response: cannot read number at data.data.port as a string"},
      {"boolean value",
       R"({"data": {"data": {"on": false}}})",
       {},
       "failed to parse get response: cannot read boolean at data.data.on as a string"},
      {"object value",
       R"({"data": {"data": {"o": {"x": "y"}}}})",
       {},
       "failed to parse get response: cannot read object at data.data.o as a string"},
      {"list value",
       R"({"data": {"data": {"l": ["x"]}}})",
       {},
       "failed to parse get response: cannot read array at data.data.l as a string"},
      {"inner data a list",
       R"({"data": {"data": ["x"]}})",
       {},
       "failed to parse get response: cannot read array at data.data as an object"},
      {"top-level list", R"(["x"])", {}, "failed to parse get response: cannot read array at top level as an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseGetResponse(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// Put against the vault stand-in: the call log shows what reached the
// command line and what the client read from the files.
class PutTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the call log and the temp directory start
  // out empty.
  testing_support::StandinEnv env;
};

TEST_F(PutTest, ValuesTravelOnlyThroughFilesThatAreRemoved) {
  env.vaultLogin();
  // The values are chosen to break a careless put: one looks like a token, one has a line break
  // inside, and one starts with @, which the client would take for a file name if it stood on the
  // command line.
  const Secret secret = {{"pat", "ghp_secretvalue"}, {"private_key", "line one\nline two"}, {"at", "@not-a-file"}};
  ASSERT_TRUE(CLIVaultClient().put("secret/a/b", secret).has_value());

  auto log = env.vaultLog();
  ASSERT_EQ(log.size(), 1u);
  auto args = log[0]["args"].get<std::vector<std::string>>();
  // The words kv and put, the path, and one key=@file for each of the three fields make six. A
  // plain put must not add -cas, which would make seven.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ((Names{args[0], args[1], args[2]}), (Names{"kv", "put", "secret/a/b"}));
  std::vector<std::string> keys;
  for (size_t i = 3; i < args.size(); ++i) {
    const auto& a = args[i];
    auto eq = a.find("=@");
    ASSERT_NE(eq, std::string::npos) << a;
    keys.push_back(a.substr(0, eq));
    // Only the key and a file name: <TMPDIR>/vaultkv-<digits>.
    std::string file = a.substr(eq + 2);
    // The size test below asks for at least one digit: find_first_not_of also returns npos when
    // nothing follows the prefix.
    std::string prefix = env.tmp + "/vaultkv-";
    EXPECT_TRUE(file.starts_with(prefix) && file.size() > prefix.size() &&
                file.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
        << a;
    // Command lines can often be read by other users of the machine through the process list, so a
    // value must not appear in an argument.
    for (const auto& [k, v] : secret) EXPECT_EQ(a.find(v), std::string::npos) << "value of " << k << " in " << a;
  }
  // Sorted so that the result does not depend on the order in which put walks the fields.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Names{"at", "pat", "private_key"}));
  EXPECT_EQ(log[0]["stdin"], "null");
  // The client read exactly the values, no line end added.
  EXPECT_EQ(log[0]["files"].get<Secret>(), secret);
  // Looked at after put has returned, while the log above shows that the files could be read
  // during the run.
  EXPECT_EQ(env.tmpEntries(), Names{});
}

TEST_F(PutTest, FilesRemovedWhenVaultFails) {
  // No token: the stand-in exits 2 after reading the files.
  auto got = CLIVaultClient().put("secret/a/b", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "vault kv put failed: exit status 2");
  // Three files read proves they existed while the client ran, so the empty directory checked next
  // is the result of removal and not of files that were never made.
  EXPECT_EQ(env.vaultLog().at(0)["files"].size(), 3u);
  EXPECT_EQ(env.tmpEntries(), Names{});
}

// No fields means no files, yet the client still runs: storing an empty secret is a real write,
// not a call to be left out.
TEST_F(PutTest, EmptyTablePutsOnlyThePath) {
  env.vaultLogin();
  ASSERT_TRUE(CLIVaultClient().put("secret/a/b", {}).has_value());
  EXPECT_EQ(env.vaultLog().at(0)["args"].get<Names>(), (Names{"kv", "put", "secret/a/b"}));
}

TEST_F(PutTest, ThirdFileFailingRemovesTheFirstTwoAndRunsNoVault) {
  env.vaultLogin();
  std::vector<std::string> made;
  auto maker = [&](const std::string& dir, std::string_view prefix) -> platform::Result<platform::fs::TempFile> {
    // made holds the files handed out so far: the first two calls find 0 and 1 entries and
    // succeed, the third finds 2 and fails as on a full disk.
    if (made.size() == 2)
      return platform::fail(platform::Error("open " + dir + "/vaultkv-3: no space left on device", ENOSPC));
    auto t = platform::fs::createTemp(dir, prefix);
    // The path is noted now because the TempFile itself moves to the caller and is gone by the
    // time the test looks.
    if (t) made.push_back(t->path());
    return t;
  };
  // Called directly because CLIVaultClient::put has createTemp built in and offers no place for
  // another maker.
  auto got = putThroughTempFiles("secret/a/b", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, maker);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "failed to create temp file: open " + env.tmp + "/vaultkv-3: no space left on device");
  // Without this count the loop below would pass on an empty list and prove nothing.
  ASSERT_EQ(made.size(), 2u);
  for (const auto& p : made) EXPECT_FALSE(platform::fs::exists(p)) << p;
  EXPECT_EQ(env.tmpEntries(), Names{});
  // All files are written before the client starts, so a failure while preparing them cannot store
  // part of a secret.
  EXPECT_TRUE(env.vaultLog().empty());
}

TEST_F(PutTest, WriteFailureRemovesTheFileAndRunsNoVault) {
  env.vaultLogin();
  std::string madePath;
  // A descriptor open only for reading: the write of the value fails.
  auto maker = [&](const std::string& dir, std::string_view prefix) -> platform::Result<platform::fs::TempFile> {
    auto t = platform::fs::createTemp(dir, prefix);
    if (!t) return t;
    // Swaps the descriptor but keeps the path: creation still succeeds, the write then fails with
    // "bad file descriptor", and the file to be removed is the same one.
    t->fd().reset(::open(t->path().c_str(), O_RDONLY | O_CLOEXEC));
    madePath = t->path();
    return t;
  };
  auto got = putThroughTempFiles("secret/a/b", {{"a", "1"}}, maker);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "failed to write temp file: write " + madePath + ": bad file descriptor");
  EXPECT_EQ(env.tmpEntries(), Names{});
  EXPECT_TRUE(env.vaultLog().empty());
}

TEST_F(PutTest, UnwritableTempDirIsACreateFailure) {
  // The temp directory is asked for during each put, so a change made here takes effect on the
  // next call.
  env.set("TMPDIR", env.root + "/no-such-dir");
  auto got = CLIVaultClient().put("secret/a/b", {{"a", "1"}});
  ASSERT_FALSE(got.has_value());
  // The file name ends in digits that differ from run to run, so the message is checked at its
  // start and end and not as a whole.
  EXPECT_TRUE(got.error().message.starts_with("failed to create temp file: open " + env.root + "/no-such-dir/vaultkv-"))
      << got.error().message;
  EXPECT_TRUE(got.error().message.ends_with(": no such file or directory")) << got.error().message;
  EXPECT_TRUE(env.vaultLog().empty());
}

// Each operation's argument list, stream handling and failure prefix.
TEST(CLIVaultClientRuns, ArgumentsAndFailures) {
  testing_support::StandinEnv env;
  env.vaultLogin();
  // The nested secret/f/sub/b makes the listing of secret/f show sub/ as a folder, one level deep,
  // without b.
  env.vaultFile("kv.json", R"({"secret/f/a": {"k": "v"}, "secret/f/sub/b": {"x": "y"}})");
  CLIVaultClient vc;
  auto names = vc.list("secret/f");
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names, (Names{"a", "sub/"}));
  auto secret = vc.get("secret/f/a");
  ASSERT_TRUE(secret.has_value()) << secret.error().message;
  EXPECT_EQ(*secret, (Secret{{"k", "v"}}));
  ASSERT_TRUE(vc.remove("secret/f/a").has_value());
  // Deleted: the client answers with exit 0 and no data; that is absent, not empty.
  secret = vc.get("secret/f/a");
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error().message, "vault kv get failed: secret/f/a is deleted");
  EXPECT_TRUE(secret.error().isNotFound());
  // The name of the deleted secret stays in the listing, as the client prints it.
  names = vc.list("secret/f");
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names, (Names{"a", "sub/"}));

  auto missing = vc.get("secret/none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "vault kv get failed: exit status 2");
  // The message speaks of exit status 2 alone; absence is carried by the error's kind, taken from
  // the client's words on stderr. Callers have to ask isNotFound and not compare messages.
  EXPECT_TRUE(missing.error().isNotFound());
  auto noFolder = vc.list("secret/none");
  ASSERT_FALSE(noFolder.has_value());
  EXPECT_EQ(noFolder.error().message, "vault kv list failed: exit status 2");
  EXPECT_TRUE(noFolder.error().isNotFound());

  // The log keeps the order of the runs, so comparing the whole list also catches an extra,
  // repeated or missing one. Seven calls on the client must give seven runs.
  std::vector<Names> calls;
  for (const auto& e : env.vaultLog()) {
    calls.push_back(e["args"].get<Names>());
    EXPECT_EQ(e["stdin"], "null") << e.dump();
  }
  EXPECT_EQ(calls, (std::vector<Names>{{"kv", "list", "-format=json", "secret/f"},
                                       {"kv", "get", "-format=json", "secret/f/a"},
                                       {"kv", "delete", "secret/f/a"},
                                       {"kv", "get", "-format=json", "secret/f/a"},
                                       {"kv", "list", "-format=json", "secret/f"},
                                       {"kv", "get", "-format=json", "secret/none"},
                                       {"kv", "list", "-format=json", "secret/none"}}));
}

// Only the client's own "absent" answer makes a read NotFound; a server or
// token failure with the same exit status is a plain failure.
TEST(CLIVaultClientRuns, AbsentToldApartFromFailure) {
  testing_support::StandinEnv env;
  env.vaultLogin();
  // The secret is stored, so isNotFound on secret/f/a could come only from misreading the failure.
  env.vaultFile("kv.json", R"({"secret/f/a": {"k": "v"}})");
  env.vaultFile("fail.json", R"([{"match": ["kv", "get"], "path": "secret/f/a", "server": "sealed"},
                                 {"match": ["kv", "list"], "path": "secret/f", "server": "sealed"},
                                 {"match": ["kv", "get"], "path": "secret/f/b", "exit": 2,
                                  "stderr": "Error reading secret/data/f/b: No value found at nothing\n"}])");
  CLIVaultClient vc;
  auto sealed = vc.get("secret/f/a");
  ASSERT_FALSE(sealed.has_value());
  // The same text as for an absent secret: message and exit status agree in both cases, and the
  // kind alone tells them apart.
  EXPECT_EQ(sealed.error().message, "vault kv get failed: exit status 2");
  EXPECT_FALSE(sealed.error().isNotFound());
  auto sealedList = vc.list("secret/f");
  ASSERT_FALSE(sealedList.has_value());
  EXPECT_FALSE(sealedList.error().isNotFound());
  // The words anywhere in the client's stderr count; the client never prints them otherwise.
  EXPECT_TRUE(vc.get("secret/f/b").error().isNotFound());

  ::unlink((env.vaultState + "/token").c_str());
  auto denied = vc.get("secret/f/a");
  ASSERT_FALSE(denied.has_value());
  EXPECT_FALSE(denied.error().isNotFound());
}

// A probe keeps only the client's "absent" answer off the terminal: every
// other failure's text reaches the user as a plain get's does, and is never
// taken for absence.
TEST(CLIVaultClientRuns, QuietGetHidesOnlyTheAbsentAnswer) {
  testing_support::StandinEnv env;
  env.vaultLogin();
  env.vaultFile("kv.json", R"({"secret/f/a": {"k": "v"}, "secret/f/sealed": {"k": "v"}, "secret/f/gone": {"k": "v"}})");
  env.vaultFile("fail.json", R"([{"match": ["kv", "get"], "path": "secret/f/sealed", "server": "sealed"}])");
  CLIVaultClient vc;
  // Removed before any capture starts. The secret then exists with a deleted latest version, which
  // the client answers with exit 0, a different path through the code from a name that was never
  // stored.
  ASSERT_TRUE(vc.remove("secret/f/gone").has_value());
  struct Case {
    const char* name;
    std::string path;
    bool found;
    bool notFound;         // when not found
    std::string errShown;  // "": nothing reaches stderr; else text it holds
  };
  const Case cases[] = {
      {"present", "secret/f/a", true, false, ""},
      {"absent", "secret/f/none", false, true, ""},
      {"deleted", "secret/f/gone", false, true, ""},
      {"server sealed", "secret/f/sealed", false, false, "Code: 503. Errors:\n\n* Vault is sealed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    auto got = vc.getQuiet(c.path);
    // GoogleTest allows one stderr capture at a time, so the text is fetched before an ASSERT can
    // leave the test with the capture still open.
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.errShown.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(err.starts_with("Error making API request.")) << err;
      EXPECT_NE(err.find(c.errShown), std::string::npos) << err;
    }
    ASSERT_EQ(got.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*got, (Secret{{"k", "v"}}));
      // A found secret holds no error, so the checks of the error below must not run for it.
      continue;
    }
    EXPECT_EQ(got.error().isNotFound(), c.notFound) << got.error().message;
    if (!c.notFound) EXPECT_EQ(got.error().message, "vault kv get failed: exit status 2");
  }
  // A plain get of the same absent secret still shows the client's answer.
  ::testing::internal::CaptureStderr();
  // The same path as the "absent" row, where getQuiet printed nothing: the difference lies in what
  // is shown, not in the kind of error.
  EXPECT_TRUE(vc.get("secret/f/none").error().isNotFound());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No value found at"), std::string::npos);
  // A refused token is a failure with its text shown, not an absence.
  ::unlink((env.vaultState + "/token").c_str());
  ::testing::internal::CaptureStderr();
  // The path is one that a logged-in user finds absent. With the token gone the client cannot know
  // that, so the answer has to be a plain failure.
  auto denied = vc.getQuiet("secret/f/none");
  const std::string deniedErr = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(denied.has_value());
  EXPECT_FALSE(denied.error().isNotFound());
  EXPECT_FALSE(deniedErr.empty());
  EXPECT_EQ(deniedErr.find("No value found at"), std::string::npos) << deniedErr;
}

// Two things must hold together: no data object, and metadata with a deletion time or the
// destroyed mark. An empty object {} beside a deletion time is not deleted, nor is null data with
// an empty time. Text that is not JSON gives false, which leaves reporting it to the parser that
// runs next.
TEST(IsDeletedVersion, Shapes) {
  struct Case {
    const char* json;
    bool deleted;
  };
  const Case cases[] = {
      {R"({"data": {"data": null, "metadata": {"deletion_time": "2026-01-01T00:00:00Z", "destroyed": false}}})", true},
      {R"({"data": {"metadata": {"deletion_time": "", "destroyed": true}}})", true},
      {R"({"data": {"data": {}, "metadata": {"deletion_time": "2026-01-01T00:00:00Z"}}})", false},
      {R"({"data": {"data": {"k": "v"}, "metadata": {"deletion_time": ""}}})", false},
      {R"({"data": {"data": null, "metadata": {"deletion_time": ""}}})", false},
      {R"({"data": {"data": null}})", false},
      {R"({"data": null})", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDeletedVersion(c.json), c.deleted) << c.json;
}

TEST(CLIVaultClientRuns, VaultMissingFromPath) {
  // The empty list leaves no client on PATH. The name then falls back to "vault", which is why the
  // messages below carry it twice: in the prefix and in the start error.
  testing_support::StandinEnv env(std::vector<std::string>{});
  const std::string start = "exec: \"vault\": executable file not found in $PATH";
  CLIVaultClient vc;
  EXPECT_EQ(vc.list("secret/a").error().message, "vault kv list failed: " + start);
  EXPECT_EQ(vc.get("secret/a").error().message, "vault kv get failed: " + start);
  // Both files are made before the client is looked up, so this call also tests that they are
  // removed when the program cannot start.
  EXPECT_EQ(vc.put("secret/a", {{"k", "v"}, {"l", "w"}}).error().message, "vault kv put failed: " + start);
  EXPECT_EQ(vc.remove("secret/a").error().message, "vault kv delete failed: " + start);
  EXPECT_EQ(env.tmpEntries(), Names{});
}

}  // namespace
}  // namespace vault
