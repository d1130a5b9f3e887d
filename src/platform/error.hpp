// Errors are values. An Error carries the text the user sees and the
// operating-system error number of its root cause, which survives wrapping so
// a caller can ask whether anything in the chain was a permission failure.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

// What a caller may need to tell apart. Most failures are simply failures;
// kNotFound is reserved for an answer that positively says "absent" (a Vault
// secret or folder that does not exist, a file that does not exist), never
// for a read that failed for another reason.
// NotFound: the thing is positively absent. Conflict: a check-and-set write
// met another version than the one it was based on. Denied: the server
// refused the operation to this user. Sealed: the server answered but is
// sealed. Unreachable: no answer from the server at all (refused connection,
// unknown host, no answer in time). Untrusted: a TLS connection refused on
// our side (the server's certificate not verified, the CA or client
// certificate unusable). None of the last three is a token's fault.
enum class ErrorKind { kFailure, kNotFound, kConflict, kDenied, kSealed, kUnreachable, kUntrusted };

struct Error {
  std::string message;
  int sysErrno = 0;                      // errno of the root cause, 0 when none
  ErrorKind kind = ErrorKind::kFailure;  // of the root cause; survives wrapping

  Error() = default;
  explicit Error(std::string msg, int err = 0) : message(std::move(msg)), sysErrno(err) {}
  Error(std::string msg, ErrorKind k) : message(std::move(msg)), kind(k) {}

  // "<context>: <message>", keeping the root cause's errno. The context is
  // the already formatted prefix, e.g. "failed to load provider github/".
  Error wrap(std::string_view context) const;

  // EACCES or EPERM somewhere in the chain.
  bool isPermission() const;
  // The root cause said "absent".
  bool isNotFound() const { return kind == ErrorKind::kNotFound; }
};

// An error built from errno the way the system reports file operations:
// "<op> <path>: <reason>", for example "open /x/y: permission denied".
// ENOENT makes it a kNotFound error; every other errno a plain failure.
Error pathError(std::string_view op, std::string_view path, int err);

// The system's text for an errno, lower-case first letter
// ("no such file or directory").
std::string errnoText(int err);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string msg) { return std::unexpected<Error>(Error(std::move(msg))); }

}  // namespace platform
