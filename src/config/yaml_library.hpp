// libyaml, loaded the first time a configuration file is read, so that the
// commands that never read one (--version, --help, completion) do not pay for
// mapping and relocating it at start-up. The executable does not link
// libyaml: without libyaml-0.so.2 on the machine only reading the
// configuration fails, with an error that names the library.
#pragma once

#include <yaml.h>

#include "platform/error.hpp"

namespace config::yaml {

inline constexpr const char* kLibraryName = "libyaml-0.so.2";

// The libyaml functions used, each named after its libyaml function.
struct Library {
  decltype(&::yaml_parser_initialize) parserInitialize = nullptr;
  decltype(&::yaml_parser_set_input_string) parserSetInputString = nullptr;
  decltype(&::yaml_parser_parse) parserParse = nullptr;
  decltype(&::yaml_parser_delete) parserDelete = nullptr;
  decltype(&::yaml_event_delete) eventDelete = nullptr;
};

// libyaml-0.so.2 with every function above, loaded once per process. Error:
// "cannot load libyaml: <loader's reason>" or "libyaml-0.so.2 has no <name>".
platform::Result<const Library*> library();

// Loads the named shared object afresh; what library() does once. For tests.
platform::Result<const Library*> loadLibrary(const char* soname);

}  // namespace config::yaml
