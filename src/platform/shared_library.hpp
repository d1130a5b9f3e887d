// A shared library loaded on first use: opened by its name with every symbol
// bound at once, then its functions looked up one by one. Every name is tried
// so that the first missing one is reported, and a library without all of
// them is closed again.
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/error.hpp"

namespace platform {

class SharedLibrary {
 public:
  // `what` names the library in the error of a failed open ("libyaml").
  static Result<SharedLibrary> open(const char* soname, const char* what) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return fail(std::string("cannot load ") + what + ": " + (why ? why : soname));
    }
    return SharedLibrary(handle, soname);
  }

  // Sets fn to the function `name`, or notes the first name not found.
  template <class F>
  void need(const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(handle_, name));
    if (!fn && missing_.empty()) missing_ = std::string(soname_) + " has no " + name;
  }

  // The library stays loaded until the process ends when every function was
  // found; else it is closed and the first missing name reported.
  Status keep() {
    if (missing_.empty()) return {};
    ::dlclose(handle_);
    return fail(missing_);
  }

 private:
  SharedLibrary(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
  void* handle_;
  const char* soname_;
  std::string missing_;
};

}  // namespace platform
