/*
 * Keeps a record of one profile and one provider in a file under the home directory, one name per
 * line. Having no record is a normal state: reading then gives an empty optional and forgetting
 * succeeds. An unset home or a file of another shape is an error.
 */
#include "gitconfig/identity_record.hpp"

#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"

namespace gitconfig {

platform::Result<std::string> identityRecordPath() {
  const std::string home = platform::fs::homeDir();
  if (home.empty()) return platform::fail("$HOME is not defined");
  return platform::local::identityRecordPath(home);
}

platform::Status forgetIdentityOwner() {
  auto path = identityRecordPath();
  if (!path) return platform::fail(path.error());
  if (!platform::fs::exists(*path)) return {};
  if (auto s = platform::fs::removeFile(*path); !s)
    return platform::fail(s.error().wrap("failed to remove the identity record"));
  return {};
}

platform::Status recordIdentityOwner(const IdentityOwner& owner) {
  auto path = identityRecordPath();
  if (!path) return platform::fail(path.error());
  if (auto s = platform::fs::mkdirAll(platform::fs::dirName(*path), 0700); !s) return s;
  // Neither name may contain a newline: the reader would find more than two lines and refuse the
  // record.
  if (auto s = platform::fs::replaceFile(*path, owner.profile + "\n" + owner.provider + "\n", 0600); !s)
    return platform::fail(s.error().wrap("failed to write the identity record"));
  return {};
}

platform::Error invalidIdentityRecord(const std::string& path) {
  return platform::Error(platform::formatf("invalid identity record %s: expected a profile and a provider name", path));
}

platform::Result<std::optional<IdentityOwner>> readIdentityRecord() {
  auto path = identityRecordPath();
  if (!path) return platform::fail(path.error());
  auto read = platform::fs::readFileIfExists(*path);
  if (!read) return platform::fail(read.error().wrap("failed to read the identity record"));
  // The outer result tells whether reading worked, the optional inside whether the file exists, so
  // both are checked before the text is used.
  if (!*read) return std::optional<IdentityOwner>();
  std::string_view text = **read;
  // Only one final newline is dropped. "work\nacme\n" becomes "work\nacme" and splits into two
  // lines; a second newline at the end would count as a third line and make the record invalid.
  if (text.ends_with('\n')) text.remove_suffix(1);
  auto lines = platform::split(text, '\n');
  // The count is checked before lines[0] and lines[1] are read, so an empty or cut-off file ends
  // as an error here.
  if (lines.size() != 2) return platform::fail(invalidIdentityRecord(*path));
  return std::optional<IdentityOwner>(IdentityOwner{.profile = lines[0], .provider = lines[1]});
}

}  // namespace gitconfig
