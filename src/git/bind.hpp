// Identities bound to directories. Each bound directory has a git
// configuration file of its own under ~/.config/tarn/git/ (user.name,
// user.email, core.sshCommand and, when signing, the SSH signing settings),
// and the global git configuration includes it through
// [includeIf "gitdir:<dir>/"], so that every repository under the directory
// commits as the bound provider whatever global identity is set later.
//
// The binding file is named after the directory (binding-<hash>.gitconfig),
// so binding a directory again replaces its binding, and it carries its own
// record in the section [tarn "binding"] (dir, profile, provider, sign, and
// resolved for a directory reached through a symbolic link), which is what
// `bindings` lists. A directory reached through a link is bound both as named
// and as resolved ([includeIf "gitdir:<resolved>/"] too), so that its
// repositories commit as bound whichever path they are opened by. Every value
// goes in through `git config` (gitconfig/entries.hpp); nothing in a git
// configuration file is edited by hand. Where the files live, and keeping
// their includes last, is gitconfig/binding_includes.hpp's; the signers they
// trust, allowed_signers.hpp's.
//
// A binding by remote (bindRemote) is the same file, included through
// [includeIf "hasconfig:remote.*.url:<pattern>"] for each form of the
// pattern (remote_pattern.hpp), so that a clone anywhere on disk commits as
// the profile when one of its remotes matches. Its record holds the pattern
// as given (remote) and the URL patterns (url). The global configuration
// holds the directory bindings' includes first and the remote bindings'
// after them: where both match a repository, git takes the later one's
// values, so the binding by remote decides.
//
// A guarded binding (BindOptions::guard) also sets core.hooksPath to tarn's
// hooks folder (guard_hooks.hpp), whose commit and push hooks run
// `tarn git guard`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "git/apply.hpp"
#include "git/profile.hpp"
#include "git/remote_pattern.hpp"
#include "gitconfig/binding_includes.hpp"
#include "platform/error.hpp"

namespace git {

// The directory a user named, as it is bound: "~" and "~/..." from home, a
// relative path from cwd, then lexically cleaned (no trailing '/'). Refused
// with "invalid directory %q: ..." when it holds a control character.
platform::Result<std::string> bindingDirectory(std::string_view arg, std::string_view cwd, std::string_view home);

// The condition's pattern for dir: the characters git's wildcard matching
// reads specially ('*', '?', '[', '\') escaped with a backslash, and a final
// '/', which git reads as "everything below".
std::string gitdirPattern(const std::string& dir);

// "binding-<16 hex digits>.gitconfig", from a 64-bit FNV-1a hash of dir.
std::string bindingFileName(const std::string& dir);

struct Binding {
  std::string dir;                // empty for a binding by remote
  std::string remote;             // the pattern as given, for a binding by remote
  std::vector<std::string> urls;  // the URL patterns it matches
  std::string profile;
  std::string provider;
  std::vector<std::string> hosts;  // the provider's SSH names: its alias, then the host
  bool sign = false;
  bool guard = false;
  bool active = false;  // the global configuration includes its file
  std::string file;     // the binding file
};

// An include of the global configuration that names a tarn binding file
// (a file called binding-<16 hex digits>.gitconfig in a folder tarn/git),
// wherever that file is: a configuration copied from another machine names
// that machine's.
struct BindingInclude {
  std::string condition;  // "gitdir:<pattern>" or "hasconfig:remote.*.url:<pattern>", as written
  std::string dir;        // the directory the pattern names, unescaped; empty for another condition
  std::string file;       // the file git opens: "~/" from $HOME, relative to the global file's folder
};

struct BindOptions {
  bool sign = false;   // commits and tags signed with the provider's key
  bool guard = false;  // tarn's commit and push hooks (core.hooksPath)
  std::string tarn;    // the executable the hooks run, for a guarded binding
};

// The names a provider's host goes by: its SSH alias and the host name the
// alias stands for, or for a provider without an alias the host of the
// provider it is named after (github, gitlab); none otherwise.
std::vector<std::string> providerHosts(const ProviderConfig& provider);

// Binds dir to `provider` of `profile`: writes the provider's key pair and
// host block as applying the profile does (the global identity is left
// alone), the binding file, the allowed-signers line when signing, and last
// the include in the global configuration. Everything is checked first
// (names, host-block fields, the identity, and for signing the e-mail as a
// signer principal and the public key); a refusal names the field and
// writes nothing. A new binding whose include cannot be written is taken
// back; a directory bound before keeps its include and gets the new file.
platform::Status bindDirectory(const Profile& profile, const ProviderConfig& provider, const std::string& dir,
                               const BindOptions& options, const Paths& paths, const gitconfig::BindPaths& bindPaths);

// Binds every repository a remote of which matches `pattern`, as
// bindDirectory binds a directory: the same checks, files, lock order and
// taking back. Binding the same host and path again, in any of its forms,
// replaces the binding.
platform::Status bindRemote(const Profile& profile, const ProviderConfig& provider, const RemotePattern& pattern,
                            const BindOptions& options, const Paths& paths, const gitconfig::BindPaths& bindPaths);

// Removes dir's include from the global configuration (and the section when
// nothing else is left in it), its allowed-signers line and its file. A
// directory with neither file nor include fails with a NotFound error
// "no binding for <dir>". A global configuration file that a bind created
// and that is empty again is removed.
platform::Status unbindDirectory(const std::string& dir, const gitconfig::BindPaths& bindPaths);

// Removes the binding of the pattern's host and path, whichever of its
// forms bound it, as unbindDirectory removes a directory's; NotFound "no
// binding for <host/path>" when there is none.
platform::Status unbindRemote(const RemotePattern& pattern, const gitconfig::BindPaths& bindPaths);

// Every binding file's record: directory bindings sorted by directory, then
// bindings by remote sorted by pattern. A file that cannot be
// read, or holds no record, is an error naming it.
platform::Result<std::vector<Binding>> listBindings(const gitconfig::BindPaths& bindPaths);

// Every includeIf of the global configuration whose path names a binding
// file, in the order git reads them; the includes themselves are not
// followed.
platform::Result<std::vector<BindingInclude>> bindingIncludes();

// The record of the binding file at `file`, wherever it is (active: true);
// nothing when the file does not exist; an error when it cannot be read or
// holds no record.
platform::Result<std::optional<Binding>> readBinding(const std::string& file);

}  // namespace git
