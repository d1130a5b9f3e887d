#include "cmd/json_output.hpp"

#include "platform/format.hpp"

namespace cmd {

void printJson(const Json& doc) {
  // Text that is not valid UTF-8 (a directory name, say) is written with the
  // replacement character rather than failing the command.
  platform::printOut(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace cmd
