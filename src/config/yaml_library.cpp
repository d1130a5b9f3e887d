#include "config/yaml_library.hpp"

#include <dlfcn.h>

#include <memory>
#include <string>

namespace config::yaml {
namespace {

template <class F>
bool resolve(void* lib, const char* soname, const char* name, F& fn, std::string& error) {
  fn = reinterpret_cast<F>(::dlsym(lib, name));
  if (fn) return true;
  if (error.empty()) error = std::string(soname) + " has no " + name;
  return false;
}

}  // namespace

platform::Result<const Library*> loadLibrary(const char* soname) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return platform::fail(std::string("cannot load libyaml: ") + (why ? why : soname));
  }
  auto lib = std::make_unique<Library>();
  std::string e;
  bool ok = true;
  // Every name is tried so that the first missing one is reported.
  auto need = [&](const char* name, auto& fn) { ok = resolve(handle, soname, name, fn, e) && ok; };
  need("yaml_parser_initialize", lib->parserInitialize);
  need("yaml_parser_set_input_string", lib->parserSetInputString);
  need("yaml_parser_parse", lib->parserParse);
  need("yaml_parser_delete", lib->parserDelete);
  need("yaml_event_delete", lib->eventDelete);
  if (!ok) {
    ::dlclose(handle);
    return platform::fail(e);
  }
  // Kept, with the library, until the process ends.
  return lib.release();
}

platform::Result<const Library*> library() {
  static const platform::Result<const Library*> loaded = loadLibrary(kLibraryName);
  return loaded;
}

}  // namespace config::yaml
