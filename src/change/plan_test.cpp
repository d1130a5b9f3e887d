#include "change/plan.hpp"

#include <gtest/gtest.h>

namespace change {
namespace {

TEST(Plan, ChangesSomethingOnlyWhenTheMachineWouldDiffer) {
  const std::string path = "/home/u/.ssh/config";
  const Identity identity{.name = "Ann", .email = std::nullopt};
  const Setting keep{};
  const Setting setAnn{.action = Setting::Action::kSet, .value = "Ann"};
  const Setting setBob{.action = Setting::Action::kSet, .value = "Bob"};
  const Setting unset{.action = Setting::Action::kUnset};
  struct Case {
    const char* what;
    std::optional<FileChange> file;
    FileState now;
    Setting name, email;
    bool changes;
  };
  const FileState present{.path = path, .exists = true, .content = "same", .mode = 0644};
  const FileState absent{.path = path};
  const FileState openKey{.path = path, .exists = true, .content = "same", .mode = 0644};
  const FileState privateKey{.path = path, .exists = true, .content = "same", .mode = 0600};
  const Case cases[] = {
      {"same bytes, mode kept", FileChange{.path = path, .content = "same"}, present, keep, keep, false},
      {"other bytes", FileChange{.path = path, .content = "other"}, present, keep, keep, true},
      {"new file", FileChange{.path = path, .content = ""}, absent, keep, keep, true},
      {"removal of a file that is there", FileChange{.path = path}, present, keep, keep, true},
      {"removal of a file already gone", FileChange{.path = path}, absent, keep, keep, false},
      {"exact mode that differs", FileChange{.path = path, .content = "same", .mode = 0600, .exactMode = true}, present,
       keep, keep, true},
      {"exact mode that matches", FileChange{.path = path, .content = "same", .mode = 0644, .exactMode = true}, present,
       keep, keep, false},
      {"private key readable by others", FileChange{.path = path, .content = "same", .kind = FileKind::kPrivateKey},
       openKey, keep, keep, true},
      {"private key already 0600", FileChange{.path = path, .content = "same", .kind = FileKind::kPrivateKey},
       privateKey, keep, keep, false},
      {"name set to what it is", std::nullopt, present, setAnn, keep, false},
      {"name set to another", std::nullopt, present, setBob, keep, true},
      {"name unset", std::nullopt, present, unset, keep, true},
      {"e-mail unset that is not set", std::nullopt, present, keep, unset, false},
      {"e-mail set that is not set", std::nullopt, present, keep, setAnn, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plan plan;
    std::vector<FileState> before;
    if (c.file) {
      plan.put(*c.file);
      before.push_back(c.now);
    }
    plan.userName = c.name;
    plan.userEmail = c.email;
    EXPECT_EQ(changesSomething(plan, before, identity), c.changes);
  }
}

TEST(Plan, AStateNotReadCountsAsAChange) {
  Plan plan;
  plan.put({.path = "/a", .content = "x"});
  EXPECT_TRUE(changesSomething(plan, {}, Identity{}));
  EXPECT_TRUE(changesSomething(plan, {FileState{.path = "/b", .exists = true, .content = "x", .mode = 0600}}, {}));
}

}  // namespace
}  // namespace change
