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
// repositories commit as bound whichever path they are opened by. Every value goes in through `git config`;
// nothing in a git configuration file is edited by hand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/apply.hpp"
#include "git/profile.hpp"
#include "platform/error.hpp"
#include "platform/fs.hpp"

namespace git {

struct BindPaths {
  std::string dir;             // $HOME/.config/tarn/git
  std::string allowedSigners;  // <dir>/allowed_signers
  std::string lock;            // <dir>/bindings.lock: held by every bind and unbind
};

// The paths under $HOME; "$HOME is not defined" when it is empty or unset.
platform::Result<BindPaths> bindPaths();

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

// "<'path'>" for a POSIX shell: single quotes, each ' written as '\''.
std::string shellQuote(std::string_view text);

struct Binding {
  std::string dir;
  std::string profile;
  std::string provider;
  bool sign = false;
  bool active = false;  // the global configuration includes its file
};

// Binds dir to `provider` of `profile`: writes the provider's key pair and
// host block as applying the profile does (the global identity is left
// alone), the binding file, the allowed-signers line when signing, and last
// the include in the global configuration. Everything is checked first
// (names, host-block fields, the identity, and for signing the e-mail as a
// signer principal and the public key); a refusal names the field and
// writes nothing. A new binding whose include cannot be written is taken
// back; a directory bound before keeps its include and gets the new file.
platform::Status bindDirectory(const Profile& profile, const ProviderConfig& provider, const std::string& dir,
                               bool sign, const Paths& paths, const BindPaths& bindPaths);

// Removes dir's include from the global configuration (and the section when
// nothing else is left in it), its allowed-signers line and its file. A
// directory with neither file nor include fails with a NotFound error
// "no binding for <dir>". A global configuration file that a bind created
// and that is empty again is removed.
platform::Status unbindDirectory(const std::string& dir, const BindPaths& bindPaths);

// The bindings lock, taken only when there is a binding file (nothing is
// locked, and nothing returned, without bindings).
platform::Result<std::optional<platform::fs::FileLock>> lockBindingsIfAny();

// Moves every binding's include to the end of `file`, a copy of the global
// configuration being composed. git puts a setting whose section the file
// lacks into a new section at the end, where it would override the includes
// before it: whoever writes the global identity composes it with this, so
// that bound directories keep their own. Nothing moves without binding
// files. The caller holds the bindings lock.
platform::Status moveBindingsLast(const std::string& file);

// Every binding file's record, sorted by directory. A file that cannot be
// read, or holds no record, is an error naming it.
platform::Result<std::vector<Binding>> listBindings(const BindPaths& bindPaths);

}  // namespace git
