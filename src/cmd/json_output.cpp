#include "cmd/json_output.hpp"

#include "platform/format.hpp"
#include "platform/text.hpp"

namespace cmd {

void printJson(const Json& doc) {
  // Text that is not valid UTF-8 (a directory name, say) is written with the
  // replacement character rather than failing the command.
  const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // The C1 controls (U+0080 to U+009F) are the only characters the dump
  // leaves raw that a terminal may obey; outside strings there are none.
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      out += "\\u00";
      platform::appendHex(out, static_cast<unsigned char>(text[++i]), 2);
      continue;
    }
    out += static_cast<char>(c);
  }
  platform::printOut(out + "\n");
}

}  // namespace cmd
