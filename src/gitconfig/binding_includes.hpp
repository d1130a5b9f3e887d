// Where the files of directories bound to an identity live
// (~/.config/tarn/git/binding-*.gitconfig), their lock, and keeping their
// includes last in the global configuration. It sits beside the global
// file's writer because that writer needs both: it keeps every binding's
// include after what it writes, and takes the bindings lock to do so.
// Binding and unbinding themselves are git/bind.hpp's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/fs.hpp"

namespace gitconfig {

// A binding file's name: kBindingFilePrefix, 16 hex digits, kBindingFileSuffix.
inline constexpr std::string_view kBindingFilePrefix = "binding-";
inline constexpr std::string_view kBindingFileSuffix = ".gitconfig";

struct BindPaths {
  std::string dir;             // $HOME/.config/tarn/git
  std::string allowedSigners;  // <dir>/allowed_signers
  std::string lock;            // <dir>/bindings.lock: held by every bind and unbind
};

// The paths under $HOME; "$HOME is not defined" when it is empty or unset.
platform::Result<BindPaths> bindPaths();

// The bindings lock (second in the order of git/locks.hpp), once tarn's git
// folder exists.
platform::Result<platform::fs::FileLock> lockBindings(const BindPaths& bindPaths);

// The bindings lock, taken only when there is a binding file (nothing is
// locked, and nothing returned, without bindings).
platform::Result<std::optional<platform::fs::FileLock>> lockBindingsIfAny();

// The start of a binding by remote's include condition.
inline constexpr std::string_view kRemoteCondition = "hasconfig:remote.";

// Moves every binding's include to the end of `file`, the directory
// bindings' first and those by remote after them (each kind keeping its
// order): a copy of the global
// configuration being composed. git puts a setting whose section the file
// lacks into a new section at the end, where it would override the includes
// before it: whoever writes the global identity composes it with this, so
// that bound directories keep their own. Nothing moves without binding
// files. The caller holds the bindings lock.
platform::Status moveBindingsLast(const std::string& file);

}  // namespace gitconfig
