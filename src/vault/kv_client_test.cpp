/*
 * Checks how Vault answers are read and secrets written, at two levels. The parsing and JSON
 * functions are called directly with literal text in table tests, where a row's empty error string
 * means success and otherwise the message is compared. CLIVaultClient is then run against the
 * `vault` program that StandinEnv provides: a test seeds its secrets and failures through
 * vaultFile, calls the client, and reads back results, stderr and the log of calls. Log entries
 * are compared in order, so the mount look-up that comes before a client's first kv command is
 * part of what is expected.
 */
#include "vault/kv_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "standin_env.hpp"

namespace vault {
namespace {

using Names = std::vector<std::string>;

// One answer to a list call. `want` is compared only when `error` is empty; otherwise the whole
// message must match, path included.
struct ListCase {
  const char* name;
  std::string json;
  Names want;
  std::string error;  // empty: success
};

// A missing or null `data` or `keys` is an empty folder, but a value of the wrong type is an error
// that names its place. Positions count from 0, so in ["a", 1] the number is reported at top
// level[1]. A null element becomes an empty name instead of being dropped, which keeps the other
// names at their positions.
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
       "failed to parse list response for secret/x: cannot read number at top level[1] as a string"},
      {"bool element in object form",
       R"({"data": {"keys": [true]}})",
       {},
       "failed to parse list response for secret/x: cannot read boolean at data.keys[0] as a string"},
      {"object element",
       R"({"data": {"keys": [{}]}})",
       {},
       "failed to parse list response for secret/x: cannot read object at data.keys[0] as a string"},
      {"list element",
       R"([["a"]])",
       {},
       "failed to parse list response for secret/x: cannot read array at top level[0] as a string"},
      {"keys not a list",
       R"({"data": {"keys": "a"}})",
       {},
       "failed to parse list response for secret/x: cannot read string at data.keys as a list"},
      {"data not an object",
       R"({"data": 3})",
       {},
       "failed to parse list response for secret/x: cannot read number at data as an object"},
      {"top-level string",
       R"("a")",
       {},
       "failed to parse list response for secret/x: cannot read string at top level as an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseListResponse(c.json, "secret/x");
    // The ASSERT lines guard the dereference and the error() call that follow them. A failing
    // ASSERT leaves the whole test, so the rows after it are not run, whereas a failing EXPECT
    // lets the loop go on.
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// Only white space may surround the JSON document. A warning line or a second document after a
// good one makes the whole answer fail, so a partly understood answer never passes for a complete
// one.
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
    // The same surrounding text is put around a list answer and a get answer, since both readers
    // must reach the same verdict on it.
    auto list = parseListResponse(c.before + R"(["a"])" + c.after, "secret/x");
    EXPECT_EQ(list.has_value(), c.ok);
    if (!list)
      EXPECT_TRUE(list.error().message.starts_with("failed to parse list response for secret/x: "))
          << list.error().message;
    auto get = parseGetResponse(c.before + R"({"data": {"data": {"k": "v"}, "metadata": {}}})" + c.after,
                                KvVersion::kV2, "secret/x");
    EXPECT_EQ(get.has_value(), c.ok);
    if (!get)
      EXPECT_TRUE(get.error().message.starts_with("failed to parse get response for secret/x: "))
          << get.error().message;
  }
  // No output at all is a parse failure in both readers, not an empty folder or an empty secret.
  EXPECT_FALSE(parseListResponse("", "secret/x").has_value());
  EXPECT_FALSE(parseGetResponse("", KvVersion::kV2, "secret/x").has_value());
}

TEST(ParseResponses, ParserMessageIsKept) {
  auto got = parseGetResponse("{\"data\": {}}\nWARNING", KvVersion::kV1, "secret/x");
  ASSERT_FALSE(got.has_value());
  const auto& msg = got.error().message;
  EXPECT_TRUE(
      msg.starts_with("failed to parse get response for secret/x: parse error at line 2, column 1: syntax error"))
      << msg;
  // The start and end of the message are checked separately, leaving the parser's own wording in
  // between free to vary.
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
  // Zero is a real answer here, for a token that never expires, so a missing, textual or
  // fractional ttl has to fail: returned as 0 it would look like a token without an end.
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
    // The message must not carry the token. Three of the refused rows hold it in their input, two
    // of them where the JSON itself breaks, so an error that quoted the text near the fault would
    // give it away.
    if (!c.ok) EXPECT_EQ(got.error().message.find("hvs.secret"), std::string::npos) << c.name;
  }
}

// A secret with fields of other types than string: the strings as a map,
// the others as their JSON text.
Secret withOthers(Secret strings, std::map<std::string, std::string> others) {
  // The secret is taken by value, so the argument can be a braced list of string fields and the
  // caller's own object stays unchanged. Whatever `others` held before is replaced, not merged.
  strings.others = std::move(others);
  return strings;
}

// One answer to a get call, read as coming from a mount of the given version. `want` is not looked
// at when `error` is set.
struct GetCase {
  const char* name;
  KvVersion version;
  std::string json;
  Secret want;
  std::string error;  // empty: success; else after "failed to parse get response for secret/x: "
};

// Each mount version's answer read as the client prints it; a shape of the
// other version, or none, is an error and never an empty secret.
TEST(ParseGetResponse, Shapes) {
  const auto v1 = KvVersion::kV1;
  const auto v2 = KvVersion::kV2;
  // The version decides where the fields are looked for: under data.data for version 2, directly
  // under data for version 1. So {"data": {"data": {"x": "y"}, "metadata": "m"}} read as version 1
  // is a secret with two fields, `data` and `metadata`. In version 2 a null data.data is accepted
  // only with a deletion time set. The number 12345678901234567890 is above the signed 64-bit
  // maximum and must still come back digit for digit, while the members of a nested object come
  // back in key order.
  const GetCase cases[] = {
      {"fields",
       v2,
       R"({"data": {"data": {"a": "1", "key": "-----BEGIN-----\nx\n-----END-----\n"}, "metadata": {"version": 3}}})",
       {{"a", "1"}, {"key", "-----BEGIN-----\nx\n-----END-----\n"}},
       ""},
      {"soft-deleted secret",
       v2,
       R"({"data": {"data": null, "metadata": {"deletion_time": "2026-01-01T00:00:00Z"}}})",
       {},
       ""},
      {"empty secret", v2, R"({"data": {"data": {}, "metadata": {"version": 1}}})", {}, ""},
      {"other types kept exactly", v2,
       R"({"data": {"data": {"k": "v", "port": 22, "big": 12345678901234567890, "ratio": 1.5, "on": false,
                              "l": [1, "x", null], "o": {"z": {"y": []}, "a": true}, "n": null},
                     "metadata": {"version": 1}}})",
       withOthers({{"k", "v"}}, {{"port", "22"},
                                 {"big", "12345678901234567890"},
                                 {"ratio", "1.5"},
                                 {"on", "false"},
                                 {"l", R"([1,"x",null])"},
                                 {"o", R"({"a":true,"z":{"y":[]}})"},
                                 {"n", "null"}}),
       ""},
      {"no inner data", v2, R"({"data": {"metadata": {}}})", {}, "no data.data object"},
      {"null inner data, not deleted",
       v2,
       R"({"data": {"data": null, "metadata": {"deletion_time": ""}}})",
       {},
       "data.data is null but the version is not deleted"},
      {"version 1 answer read as version 2",
       v2,
       R"({"data": {"user_name": "a", "ssh_private_key": "k"}})",
       {},
       "no data.metadata object (not the answer of a KV version 2 mount)"},
      {"null outer data", v2, R"({"data": null})", {}, "cannot read null at data as an object"},
      {"no outer data", v2, R"({"warnings": null})", {}, "no data object"},
      {"inner data a list",
       v2,
       R"({"data": {"data": ["x"], "metadata": {}}})",
       {},
       "cannot read array at data.data as an object"},
      {"top-level list", v2, R"(["x"])", {}, "cannot read array at top level as an object"},
      {"version 1 fields", v1, R"({"request_id": "r", "data": {"a": "1", "n": 2}, "warnings": null})",
       withOthers({{"a", "1"}}, {{"n", "2"}}), ""},
      {"version 1 fields named like version 2's", v1, R"({"data": {"data": {"x": "y"}, "metadata": "m"}})",
       withOthers({{"metadata", "m"}}, {{"data", R"({"x":"y"})"}}), ""},
      {"version 1 empty secret", v1, R"({"data": {}})", {}, ""},
      {"version 1 without data", v1, R"({"lease_id": ""})", {}, "no data object"},
      {"version 1 data a string", v1, R"({"data": "x"})", {}, "cannot read string at data as an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseGetResponse(c.json, c.version, "secret/x");
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.want);
      // `others` is compared on its own as well, so a lost or altered field of another type is
      // still caught here if the equality of Secret ever stopped looking at it.
      EXPECT_EQ(got->others, c.want.others);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, "failed to parse get response for secret/x: " + c.error);
    }
  }
}

// Equality sees the fields of other types too.
TEST(Secret, EqualityIncludesOtherFields) {
  EXPECT_EQ(withOthers({{"a", "1"}}, {{"n", "2"}}), withOthers({{"a", "1"}}, {{"n", "2"}}));
  EXPECT_NE(withOthers({{"a", "1"}}, {{"n", "2"}}), withOthers({{"a", "1"}}, {{"n", "3"}}));
  // The parentheses around the braced Secret are needed: the preprocessor does not treat braces as
  // grouping, so the comma inside would otherwise split the macro's arguments.
  EXPECT_NE(withOthers({{"a", "1"}}, {{"n", "2"}}), (Secret{{"a", "1"}}));
}

// Written back, a secret is one JSON object with every field's own type; a
// string tarn set wins over another field of the same name.
TEST(SecretJson, KeepsEveryType) {
  // The string holds a newline and quotes, which have to be escaped on writing, while the number
  // and the object are already JSON text and must go in unquoted.
  auto s = withOthers({{"k", "line\n\"q\""}}, {{"n", "12345678901234567890"}, {"o", R"({"a":[1,2.5,null]})"}});
  auto json = secretJson(s);
  ASSERT_TRUE(json.has_value()) << json.error().message;
  EXPECT_EQ(*json, R"({"k":"line\n\"q\"","n":12345678901234567890,"o":{"a":[1,2.5,null]}})");
  // On version 1 the `data` object is the secret itself, so wrapping the written text in one
  // `data` member makes a valid answer. Reading it back has to give the secret that was written.
  auto back = parseGetResponse(R"({"data": )" + *json + "}", KvVersion::kV1, "secret/x");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);

  // `port` is present both as a string and as a number. The output holds it once, as the quoted
  // "22", and `b` still comes through from the other fields.
  auto overridden = withOthers({{"port", "22"}}, {{"port", "22"}, {"b", "true"}});
  EXPECT_EQ(secretJson(overridden).value(), R"({"b":true,"port":"22"})");
  EXPECT_EQ(secretJson(Secret{}).value(), "{}");
  // An entry of `others` that is not valid JSON fails the whole write instead of producing a
  // broken document.
  EXPECT_FALSE(secretJson(withOthers({}, {{"bad", "{"}})).has_value());
}

// A field tarn uses must be a string (null reads as absent); the refusal
// names the path and the field.
TEST(RequireText, NamesPathAndField) {
  auto s =
      withOthers({{"user_name", "a"}},
                 {{"ssh_private_key", "42"}, {"pat", "null"}, {"note", R"({"x":1})"}, {"tags", "[]"}, {"on", "true"}});
  // A null field and a field that does not exist both pass. Success therefore means that no named
  // field has a wrong type, not that each one is there; a caller still has to handle absence.
  EXPECT_TRUE(requireText(s, "secret/p", {"user_name", "pat", "absent"}).has_value());
  struct Case {
    std::string_view field;
    std::string message;
  };
  const Case cases[] = {
      {"ssh_private_key", "field \"ssh_private_key\" of secret/p is a number, not a string"},
      {"note", "field \"note\" of secret/p is an object, not a string"},
      {"tags", "field \"tags\" of secret/p is an array, not a string"},
      {"on", "field \"on\" of secret/p is a boolean, not a string"},
  };
  for (const auto& c : cases) {
    // `user_name` is a proper string and comes first, so the message has to name the second field,
    // the one that is actually refused.
    auto got = requireText(s, "secret/p", {"user_name", c.field});
    ASSERT_FALSE(got.has_value()) << c.field;
    EXPECT_EQ(got.error().message, c.message);
  }
  // The variant without a field list looks at the whole secret. Here the fields of other types
  // make it fail, while in the next line a null one does not.
  EXPECT_FALSE(requireAllText(s, "secret/p").has_value());
  EXPECT_TRUE(requireAllText(withOthers({{"a", "b"}}, {{"n", "null"}}), "secret/p").has_value());
}

// The mount look-up's answer, as the client prints it for each version.
TEST(ReadKvMount, Shapes) {
  struct Case {
    const char* name;
    std::string json;
    std::string path;
    KvVersion version;
    std::string error;
  };
  // A kv mount without options and a mount of type generic both count as version 1. An explicit
  // version other than "1" or "2" is refused rather than guessed, because the version decides how
  // every later answer is read. Path and version are compared only in the rows that succeed.
  const Case cases[] = {
      {"version 2", R"({"data": {"path": "secret/", "type": "kv", "options": {"version": "2"}}})", "secret/",
       KvVersion::kV2, ""},
      {"version 1 named", R"({"data": {"path": "kv/", "type": "kv", "options": {"version": "1"}}})", "kv/",
       KvVersion::kV1, ""},
      {"version 1, no options", R"({"data": {"path": "old/", "type": "kv", "options": null}})", "old/", KvVersion::kV1,
       ""},
      {"generic mount", R"({"data": {"path": "g/", "type": "generic"}})", "g/", KvVersion::kV1, ""},
      {"not a kv mount", R"({"data": {"path": "ssh/", "type": "ssh"}})", "", KvVersion::kV1,
       "the mount ssh/ is of type \"ssh\", not kv"},
      {"unknown version", R"({"data": {"path": "s/", "type": "kv", "options": {"version": "3"}}})", "", KvVersion::kV1,
       "unknown KV version \"3\" of the mount s/"},
      {"no path", R"({"data": {"type": "kv"}})", "", KvVersion::kV1, "no mount path at data.path"},
      {"no data", R"({"warnings": null})", "", KvVersion::kV1, "no data object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = readKvMount(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->path, c.path);
      EXPECT_EQ(got->version, c.version);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// Put against the vault stand-in: the call log shows what reached the
// command line and what the client read on its standard input.
class PutTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test gets its own environment
  // and can count log entries from 0.
  testing_support::StandinEnv env;
};

TEST_F(PutTest, WholeSecretTravelsOnStandardInputOnly) {
  env.vaultLogin();
  // In a key=value argument the vault program takes a value starting with @ as the name of a file
  // to read. Sent inside the JSON object, "@not-a-file" has to arrive as plain text.
  const Secret secret = withOthers(
      {{"pat", "ghp_secretvalue"}, {"private_key", "line one\nline two"}, {"at", "@not-a-file"}}, {{"count", "3"}});
  ASSERT_TRUE(CLIVaultClient().put("secret/a/b", secret).has_value());

  auto log = env.vaultLog();
  // Two calls are expected: the look-up of the mount, which is given the full secret path because
  // the mount's name is not yet known, and then the write.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["args"].get<Names>(), (Names{"read", "-format=json", "sys/internal/ui/mounts/secret/a/b"}));
  EXPECT_EQ(log[1]["args"].get<Names>(), (Names{"kv", "put", "secret/a/b", "-"}));
  EXPECT_EQ(log[1]["stdin"], "pipe");
  // The input is compared as JSON text, so types count: `count` must arrive as the number 3, not
  // as "3". None of these values appears in the arguments checked above.
  EXPECT_EQ(log[1]["input"].dump(),
            R"({"at":"@not-a-file","count":3,"pat":"ghp_secretvalue","private_key":"line one\nline two"})");
  EXPECT_EQ(env.tmpEntries(), Names{});
}

// Each putChecked runs on a new temporary client, which has no mount remembered. That makes the
// second one ask again and notice the version changed in between; a single kept client would go on
// using version 2. The log thus holds look-ups at 0 and 2 and writes at 1 and 3.
TEST_F(PutTest, CheckedPutOnEachVersion) {
  env.vaultLogin();
  ASSERT_TRUE(CLIVaultClient().putChecked("secret/a/b", {{"k", "v"}}, 0).has_value());
  env.vaultFile("kv_version", "1");
  // The expected version 7 matches nothing, as this secret was never written, yet the write
  // succeeds because version 1 drops the check.
  ASSERT_TRUE(CLIVaultClient().putChecked("secret/a/c", {{"k", "v"}}, 7).has_value());
  auto log = env.vaultLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1]["args"].get<Names>(), (Names{"kv", "put", "-cas=0", "secret/a/b", "-"}));
  // Version 1 has no check-and-set: the plain write.
  EXPECT_EQ(log[3]["args"].get<Names>(), (Names{"kv", "put", "secret/a/c", "-"}));
}

TEST_F(PutTest, RefusedWrite) {
  // No token: the client is refused at the look-up of the mount.
  auto got = CLIVaultClient().put("secret/a/b", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  ASSERT_FALSE(got.has_value());
  // The message names the put the caller asked for, although the program was already refused at
  // the look-up before it. The kind is what lets a caller tell a refusal from other failures with
  // the same exit status.
  EXPECT_EQ(got.error().message, "vault kv put failed: exit status 2");
  EXPECT_TRUE(got.error().kind == platform::ErrorKind::kDenied);
  EXPECT_EQ(env.tmpEntries(), Names{});
}

TEST(CLIVaultClientRuns, ArgumentsAndFailures) {
  testing_support::StandinEnv env;
  env.vaultLogin();
  env.vaultFile("kv.json", R"({"secret/f/a": {"k": "v"}, "secret/f/sub/b": {"x": "y"}})");
  // One client serves the whole test, so the mount is learnt by the first list and reused by each
  // later call, which the call log at the end relies on.
  CLIVaultClient vc;
  auto names = vc.list("secret/f");
  ASSERT_TRUE(names.has_value()) << names.error().message;
  // The listing holds direct children only: secret/f/sub/b shows up as the folder name "sub/",
  // with the slash that sets folders apart from secrets.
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
  // The message gives only the exit status; that the secret is absent is carried by the error's
  // kind, so callers should test isNotFound() and not the text.
  EXPECT_EQ(missing.error().message, "vault kv get failed: exit status 2");
  EXPECT_TRUE(missing.error().isNotFound());
  auto noFolder = vc.list("secret/none");
  ASSERT_FALSE(noFolder.has_value());
  EXPECT_EQ(noFolder.error().message, "vault kv list failed: exit status 2");
  EXPECT_TRUE(noFolder.error().isNotFound());

  std::vector<Names> calls;
  for (const auto& e : env.vaultLog()) {
    calls.push_back(e["args"].get<Names>());
    // None of these calls has anything to send, so each runs with its input closed off and cannot
    // wait on the user's terminal. Only a put gets a pipe.
    EXPECT_EQ(e["stdin"], "null") << e.dump();
  }
  // The mount's version is asked once, before the first call.
  EXPECT_EQ(calls, (std::vector<Names>{{"read", "-format=json", "sys/internal/ui/mounts/secret/f"},
                                       {"kv", "list", "-format=json", "secret/f"},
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
  env.vaultFile("kv.json", R"({"secret/f/a": {"k": "v"}})");
  // Each rule picks a command by its leading words and path, then either answers as a sealed
  // server or gives its own exit status and stderr. The last rule has the decisive words in the
  // middle of a line, to show that their position does not matter.
  env.vaultFile("fail.json", R"([{"match": ["kv", "get"], "path": "secret/f/a", "server": "sealed"},
                                 {"match": ["kv", "list"], "path": "secret/f", "server": "sealed"},
                                 {"match": ["kv", "get"], "path": "secret/f/b", "exit": 2,
                                  "stderr": "Error reading secret/data/f/b: No value found at nothing\n"}])");
  CLIVaultClient vc;
  auto sealed = vc.get("secret/f/a");
  ASSERT_FALSE(sealed.has_value());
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
  // The deletion is done before the table runs, so that the "deleted" row meets an answer with
  // exit 0 and no data, unlike the "absent" row, where the program itself fails.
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
    // Fetching the text also ends the capture. It is done before any check, because an ASSERT that
    // left the test earlier would leave stderr captured.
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
      continue;
    }
    EXPECT_EQ(got.error().isNotFound(), c.notFound) << got.error().message;
    // The message is compared only for the plain failure. The two kinds of absence are worded
    // differently, one by exit status and one by saying that the secret is deleted, so for them
    // the kind is enough.
    if (!c.notFound) EXPECT_EQ(got.error().message, "vault kv get failed: exit status 2");
  }
  // A plain get of the same absent secret still shows the client's answer.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(vc.get("secret/f/none").error().isNotFound());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No value found at"), std::string::npos);
  // A refused token is a failure with its text shown, not an absence.
  ::unlink((env.vaultState + "/token").c_str());
  ::testing::internal::CaptureStderr();
  // This is the path that was reported absent a moment ago. Without a token the client cannot know
  // that, so the answer must now be a failure with its text shown.
  auto denied = vc.getQuiet("secret/f/none");
  const std::string deniedErr = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(denied.has_value());
  EXPECT_FALSE(denied.error().isNotFound());
  EXPECT_FALSE(deniedErr.empty());
  EXPECT_EQ(deniedErr.find("No value found at"), std::string::npos) << deniedErr;
}

// A version counts as deleted only when it has no data and its metadata says so, by a deletion
// time or by `destroyed`. Data that is present wins over a deletion time, even an empty object.
// Text that cannot be read gives false, not an error. The check matters because parseGetResponse
// returns the same empty secret for a deleted version as for one without fields.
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
  // The empty list leaves the environment without a `vault` program, so every call fails at the
  // start of the process and not with an exit status.
  testing_support::StandinEnv env(std::vector<std::string>{});
  const std::string start = "exec: \"vault\": executable file not found in $PATH";
  CLIVaultClient vc;
  // Each operation puts its own command name before the same start error, and remove reports
  // itself as `delete`, the command it runs.
  EXPECT_EQ(vc.list("secret/a").error().message, "vault kv list failed: " + start);
  EXPECT_EQ(vc.get("secret/a").error().message, "vault kv get failed: " + start);
  EXPECT_EQ(vc.put("secret/a", {{"k", "v"}, {"l", "w"}}).error().message, "vault kv put failed: " + start);
  EXPECT_EQ(vc.remove("secret/a").error().message, "vault kv delete failed: " + start);
  // A put that could not even start must leave no temporary file behind either.
  EXPECT_EQ(env.tmpEntries(), Names{});
}

}  // namespace
}  // namespace vault
