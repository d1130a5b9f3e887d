/*
 * Fills a table of libyaml function pointers at run time and shares one table across the process.
 */
#include "config/yaml_library.hpp"

#include <memory>
#include <string>

#include "platform/shared_library.hpp"

namespace config::yaml {

platform::Result<const Library*> loadLibrary(const char* soname) {
  auto shared = platform::SharedLibrary::open(soname, "libyaml");
  if (!shared) return platform::fail(shared.error());
  auto lib = std::make_unique<Library>();
  auto need = [&](const char* name, auto& fn) { shared->need(name, fn); };
  need("yaml_parser_initialize", lib->parserInitialize);
  need("yaml_parser_set_input_string", lib->parserSetInputString);
  need("yaml_parser_parse", lib->parserParse);
  need("yaml_parser_delete", lib->parserDelete);
  need("yaml_event_delete", lib->eventDelete);
  // A name that need() could not find surfaces here, as the error of keep().
  if (auto kept = shared->keep(); !kept) return platform::fail(kept.error());
  // Kept, with the library, until the process ends.
  return lib.release();
}

platform::Result<const Library*> library() {
  // Initialised once, even when threads race. A failure is kept too, so later calls do not retry.
  static const platform::Result<const Library*> loaded = loadLibrary(kLibraryName);
  return loaded;
}

}  // namespace config::yaml
