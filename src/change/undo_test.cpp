/*
 * Checks saving, ordering, parsing and pruning of undo sets with real files under a temporary home
 * folder. The tests go through the public functions and write set folders or manifests by hand
 * where a particular name or a damaged text is needed. Fixture supplies a plan and the matching
 * earlier states, which must stay in the same order because saveUndo pairs them by index.
 */
#include "change/undo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/fs.hpp"
#include "temp_home.hpp"

namespace change {
namespace {

// Drops the file type and keeps the permission, set-uid, set-gid and sticky bits, so that results
// compare directly with values such as 0600.
mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A plan over three paths: a file that exists, one that does not yet, and a
// private key; plus the identity it would replace.
struct Fixture {
  // Must come first: the constructor builds the paths in `plan` and `before` from it.
  testing_support::TempHome home;
  Plan plan;
  std::vector<FileState> before;

  Fixture() {
    // A path a manifest line must survive: blanks, '%', a line feed, bytes
    // that are not UTF-8.
    const std::string odd = home.path("dir with space/50%\nname\xff");
    plan.put({.path = home.path("config"), .content = "new", .mode = 0600});
    plan.put({.path = odd, .content = "created"});
    plan.put({.path = home.path("key"), .content = "NEWKEY", .kind = FileKind::kPrivateKey});
    // The first content gives its length, 14, because a string made from the literal alone would
    // stop at the null byte. The key's mode of 0644 is wider than its copy may have. "OLDKEY" does
    // not contain "PRIVATE KEY", so the narrowing here rests on the kind in the plan.
    before = {
        {.path = home.path("config"), .exists = true, .content = std::string("old\r\nbytes\0end", 14), .mode = 0640},
        {.path = odd, .exists = false},
        {.path = home.path("key"), .exists = true, .content = "OLDKEY", .mode = 0644}};
  }
};

TEST(Undo, SavedSetComesBackAsThePlanThatPutsItBack) {
  Fixture f;
  f.plan.userName = {.action = Setting::Action::kSet, .value = "New"};
  f.plan.userEmail = {.action = Setting::Action::kSet, .value = "new@example.com"};
  // The blanks inside and after the name would split the manifest line if they were not encoded.
  // The email has no value but the plan sets one, so it is to be recorded as unset.
  auto saved = saveUndo(f.plan, f.before, Identity{.name = "Ann  Lee ", .email = std::nullopt});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(modeOf(*saved), 0700u);
  EXPECT_EQ(modeOf(f.home.path(".tarn/undo")), 0700u);

  auto set = latestUndo();
  ASSERT_TRUE(set) << set.error().message;
  ASSERT_TRUE(*set);
  EXPECT_EQ((*set)->dir, *saved);
  const Plan& back = (*set)->plan;
  ASSERT_EQ(back.files.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(f.before[i].path);
    EXPECT_EQ(back.files[i].path, f.before[i].path);
    EXPECT_EQ(back.files[i].kind, f.plan.files[i].kind);
    // The path that did not exist must come back without content, which is how a plan says to
    // remove it.
    EXPECT_EQ(back.files[i].content.has_value(), f.before[i].exists);
    if (f.before[i].exists) {
      EXPECT_EQ(*back.files[i].content, f.before[i].content);
      // This is the mode from the manifest, not the copy's: the key comes back as 0644 although
      // its copy has 0600.
      EXPECT_EQ(back.files[i].mode, f.before[i].mode);
      EXPECT_TRUE(back.files[i].exactMode);
    }
  }
  // Set exactly as it was, blanks included; unset when it was unset.
  EXPECT_EQ(back.userName.action, Setting::Action::kSet);
  EXPECT_EQ(back.userName.value, "Ann  Lee ");
  EXPECT_EQ(back.userEmail.action, Setting::Action::kUnset);

  // The copies: a private key never more readable than 0600, whatever its own mode.
  for (const auto& entry : std::filesystem::directory_iterator(*saved)) {
    std::string content = *platform::fs::readFile(entry.path());
    if (content == "OLDKEY") EXPECT_EQ(modeOf(entry.path()), 0600u);
    if (content == f.before[0].content) EXPECT_EQ(modeOf(entry.path()), 0640u);
  }

  ASSERT_TRUE(discardUndo(**set));

  // A setting the command leaves alone is not put back either.
  f.plan.userEmail = {};
  // The identity has an email, but the plan no longer touches it, so "keep" is recorded and the
  // value is not.
  ASSERT_TRUE(saveUndo(f.plan, f.before, Identity{.name = "Old", .email = "kept@example.com"}));
  auto again = latestUndo();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->plan.userName.value, "Old");
  EXPECT_EQ((*again)->plan.userEmail.action, Setting::Action::kKeep);
  ASSERT_TRUE(discardUndo(**again));
  EXPECT_FALSE(platform::fs::exists(*saved));
  // With both sets discarded the call still succeeds and holds an empty optional.
  auto none = latestUndo();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(Undo, SetsAreOrderedByTimeThenSequenceAndOtherNamesIgnored) {
  testing_support::TempHome home;
  const std::string root = home.path(".tarn/undo");
  // None of these folders has a manifest, so the order rests on the names. Four names are valid.
  // "-1" and "-02" are spellings that a save does not produce, and the others lack a digit, have a
  // character too many or do not begin with a time.
  for (const char* name :
       {"20261215T143000Z-10", "20261215T143000Z", "20261215T143000Z-2", "20251231T235959Z", "20261215T143000Z-1",
        "20261215T143000Z-02", "2026121T143000Z", "notes", ".tmp-x", "20261215T143000Zx"})
    std::filesystem::create_directories(root + "/" + name);
  auto names = undoSetNames(root);
  ASSERT_TRUE(names);
  // "-10" after "-2" shows that suffixes are compared as numbers; as text they would come the
  // other way round.
  EXPECT_EQ(*names, (std::vector<std::string>{"20251231T235959Z", "20261215T143000Z", "20261215T143000Z-2",
                                              "20261215T143000Z-10"}));
}

TEST(Undo, DamagedManifestIsRefusedNotGuessed) {
  // Each manifest is wrong in one place, so that the named check is the one that refuses it. In
  // the stored-name case, for example, 420 is a valid mode, which leaves "../y" as the reason.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"wrong first line", "tarn-undo 2\nuser.name unset\nuser.email unset\n"},
      {"identity missing", "tarn-undo 1\nuser.name unset\n"},
      {"relative path", "tarn-undo 1\nuser.name unset\nuser.email unset\nfile x text absent\n"},
      {"bad escape", "tarn-undo 1\nuser.name set a%4\nuser.email unset\n"},
      {"mode too large", "tarn-undo 1\nuser.name unset\nuser.email unset\nfile /x text present 99999 0\n"},
      {"stored name not a number", "tarn-undo 1\nuser.name unset\nuser.email unset\nfile /x text present 420 ../y\n"},
      {"unknown kind", "tarn-undo 1\nuser.name unset\nuser.email unset\nfile /x secret absent\n"},
  };
  for (const auto& [name, manifest] : cases) {
    SCOPED_TRACE(name);
    testing_support::TempHome home;
    home.write(".tarn/undo/20261215T143000Z/manifest", manifest);
    auto set = latestUndo();
    ASSERT_FALSE(set);
    EXPECT_NE(set.error().message.find("failed to read undo set"), std::string::npos) << set.error().message;
  }
}

TEST(Undo, SavingKeepsTheLatestSetsAndDropsLeftovers) {
  Fixture f;
  const std::string root = f.home.path(".tarn/undo");
  // Days 10 to 19 fill the limit with unnumbered sets, so the save makes eleven and one has to go.
  // Starting at 10 keeps the day at two digits.
  for (int day = 10; day < 10 + static_cast<int>(kUndoKept); ++day)
    std::filesystem::create_directories(root + "/202601" + std::to_string(day) + "T000000Z");
  std::filesystem::create_directories(root + "/.tmp-left");
  f.home.write(".tarn/undo/.tmp-left/0", "a copy of a key");
  auto saved = saveUndo(f.plan, f.before, Identity{});
  ASSERT_TRUE(saved) << saved.error().message;
  auto names = undoSetNames(root);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), kUndoKept);
  EXPECT_EQ(names->front(), "20260111T000000Z");  // the oldest went
  // The new set is last because it is the one with a number, whatever time its folder name
  // carries.
  EXPECT_EQ(root + "/" + names->back(), *saved);
  EXPECT_FALSE(platform::fs::exists(root + "/.tmp-left"));
}

}  // namespace
}  // namespace change
