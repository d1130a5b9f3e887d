// What git reads where the user stands: every configuration value with the
// file and scope that set it, the tarn binding behind them, and how a remote
// host compares with a binding's. `git profile current` explains these and
// `git guard` judges commits and pushes by them; neither needs Vault, since
// a binding file carries the profile's identity, key and hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitconfig/binding_includes.hpp"
#include "platform/error.hpp"

namespace git {

// One value as `git config --show-origin --show-scope --list` gives it.
struct ConfigItem {
  std::string scope;   // "system", "global", "local", "worktree", "command"
  std::string origin;  // "file:<path>", "command line:", ...
  std::string key;     // section and name lower-cased, the subsection as written
  std::string value;
};

// git config -z --show-origin --show-scope --list, run where tarn runs with
// its environment, as a git command run there would read it (in a
// repository, a bare one included, or outside any).
platform::Result<std::vector<ConfigItem>> configHere();

// The same read from the text of such a run.
std::vector<ConfigItem> parseConfigItems(std::string_view out);

// The item that wins for key (the last one); none when the key is not set.
const ConfigItem* lastItem(const std::vector<ConfigItem>& items, std::string_view key);

// The file of an origin "file:<path>"; empty for any other origin.
std::string originFile(const ConfigItem& item);

// A binding as its file, included here, carries it.
struct BindingHere {
  std::string file;
  std::string dir;     // empty for a binding by remote
  std::string remote;  // the pattern as given, for a binding by remote
  std::string profile;
  std::string provider;
  std::string name;        // user.name
  std::string email;       // user.email
  std::string sshCommand;  // core.sshCommand
  std::string signingKey;  // user.signingKey
  std::vector<std::string> hosts;
  bool sign = false;
  bool guard = false;
};

// The binding whose file `file` is, from its values among items; none when
// file is not one of tarn's binding files or holds no record.
std::optional<BindingHere> bindingIn(const std::vector<ConfigItem>& items, const std::string& file,
                                     const gitconfig::BindPaths& bindPaths);

// The binding git takes last here (its values win over the other
// bindings'): the file of the last binding record among items.
std::optional<BindingHere> lastBinding(const std::vector<ConfigItem>& items, const gitconfig::BindPaths& bindPaths);

// "Name <email> <time> <zone>" of `git var GIT_AUTHOR_IDENT`.
struct Ident {
  std::string name;
  std::string email;
};
std::optional<Ident> parseIdent(std::string_view text);

// The key file `-i <file>` names in an ssh command line (as the shell
// splits it); none when it names none.
std::optional<std::string> sshCommandKey(std::string_view command);

// The URL of the remote a repository pushes to by default: "origin" when it
// has one, else its first remote; pushurl before url. Name and URL.
struct RemoteHere {
  std::string name;
  std::string url;
};
std::optional<RemoteHere> defaultRemote(const std::vector<ConfigItem>& items);
// The URLs a push to the remote named `name` goes to: its pushurl values,
// else its url values; none for a name that is not a remote.
std::vector<std::string> pushUrls(const std::vector<ConfigItem>& items, const std::string& name);

// Whether `host` reaches the binding's provider: it is one of its names, or
// the user's SSH configuration (~/.ssh/config, read as the client reads it)
// makes it an alias of one whose key, when it is one of tarn's, is the
// binding's own. A binding with no host recorded agrees with every host.
bool hostAgrees(const std::string& host, const BindingHere& binding, const std::string& home);

// ~/.ssh/tarn_<profile>_<provider>
std::string bindingKeyPath(const BindingHere& binding, const std::string& home);

}  // namespace git
