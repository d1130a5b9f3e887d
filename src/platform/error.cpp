/*
 * Builds error texts and carries the root cause's errno and kind along, so that callers can test
 * those fields instead of the wording.
 */
#include "platform/error.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace platform {

Error Error::wrap(std::string_view context) const {
  std::string text(context);
  text += ": ";
  text += message;
  Error wrapped(std::move(text), sysErrno);
  // The constructor used above sets only the text and errno, so the kind must be copied
  // separately.
  wrapped.kind = kind;
  return wrapped;
}

bool Error::isPermission() const { return sysErrno == EACCES || sysErrno == EPERM; }

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  // Two leading capitals, as in an acronym, are left alone; "Permission denied" becomes
  // "permission denied".
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error pathError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += errnoText(err);
  Error e(std::move(text), err);
  // The one place where the system's "no such file" becomes "absent".
  if (err == ENOENT) e.kind = ErrorKind::kNotFound;
  return e;
}

}  // namespace platform
