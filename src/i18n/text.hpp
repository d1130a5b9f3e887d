// A message of the catalogue in the current language, with its arguments
// filled in.
#pragma once

#include <string>

#include "i18n/i18n.hpp"
#include "platform/format.hpp"

namespace i18n {

template <typename... Args>
std::string text(Key key, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return T(key);
  } else {
    return platform::formatf(T(key), args...);
  }
}

}  // namespace i18n
