// The printf-style formatter with any format text and any arguments, and the
// quoting helpers: an answer, never a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string fmt = in.ConsumeRandomLengthString(512);
  // The values are complete before args is built, so no growth of this vector moves a string that
  // a FormatArg was made from.
  std::vector<std::variant<std::string, long long>> values;
  // The count is drawn apart from the format text, so verbs may outnumber the arguments, fall
  // short of them or disagree with their types.
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 4); n > 0; --n) {
    if (in.ConsumeBool())
      values.emplace_back(in.ConsumeRandomLengthString(64));
    else
      values.emplace_back(in.ConsumeIntegral<long long>());
  }
  std::vector<platform::FormatArg> args;
  for (const auto& v : values) {
    if (const auto* s = std::get_if<std::string>(&v))
      args.emplace_back(*s);
    else
      args.emplace_back(std::get<long long>(v));
  }
  // A braced list has its length fixed in the source, so each argument count needs its own call.
  // The range above ends at 4, so the default case has exactly four.
  switch (args.size()) {
    case 0:
      (void)platform::format(fmt, {});
      break;
    case 1:
      (void)platform::format(fmt, {args[0]});
      break;
    case 2:
      (void)platform::format(fmt, {args[0], args[1]});
      break;
    case 3:
      (void)platform::format(fmt, {args[0], args[1], args[2]});
      break;
    default:
      (void)platform::format(fmt, {args[0], args[1], args[2], args[3]});
      break;
  }
  (void)platform::quote(fmt);
  (void)platform::backquote(fmt);
  return 0;
}
