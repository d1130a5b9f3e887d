/*
 * Turns the words after a command into flag values and positional arguments. parseFlags walks the
 * words and hands each flag to parseLong or parseShort, which look it up on the command, find its
 * value and store it through setValue. Both return the index of the last word they used, so a
 * value taken from the next word is not read again as an argument. Errors travel back as messages,
 * and the first one ends the parse. The default help and version flags have to be added
 * beforehand, since the parser knows only the flags it finds on the command.
 */
#include "cli/flags.hpp"

#include "platform/format.hpp"
#include "platform/text.hpp"

namespace cli {

using platform::Error;
using platform::fail;
using platform::formatf;
using platform::Result;

void addDefaultFlags(Command& cmd) {
  if (!cmd.findFlag("help")) {
    // A shorthand that the command already uses is left alone; 0 means that only the long form
    // exists.
    char shorthand = cmd.findShorthand('h') ? 0 : 'h';
    cmd.addFlag({.name = "help", .shorthand = shorthand, .kind = FlagKind::kBool, .usage = "help for " + cmd.name()});
  }
  if (!cmd.version.empty() && !cmd.findFlag("version")) {
    char shorthand = cmd.findShorthand('v') ? 0 : 'v';
    cmd.addFlag(
        {.name = "version", .shorthand = shorthand, .kind = FlagKind::kBool, .usage = "version for " + cmd.name()});
  }
}

void addDefaultFlagsToTree(Command& root) {
  addDefaultFlags(root);
  for (auto& child : root.children()) addDefaultFlagsToTree(*child);
}

std::string flagDisplayName(const Flag& flag) {
  if (flag.shorthand) return std::string("-") + flag.shorthand + ", --" + flag.name;
  return "--" + flag.name;
}

Result<bool> parseBool(std::string_view text) {
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto y : yes)
    if (text == y) return true;
  for (auto n : no)
    if (text == n) return false;
  return fail("expected true or false");
}

Result<std::vector<std::string>> splitListValue(std::string_view text) {
  std::vector<std::string> fields;
  // Without this early return an empty text would yield one empty field, because the loop pushes a
  // field before it tests for the end.
  if (text.empty()) return fields;
  // Only the first line counts, as for one record of comma-separated values.
  if (auto nl = text.find('\n'); nl != std::string_view::npos) text = text.substr(0, nl);
  size_t i = 0;
  while (true) {
    std::string field;
    if (i < text.size() && text[i] == '"') {
      size_t start = i;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '"') {
          // A doubled quote stands for one quote and does not close the field.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        field += text[i++];
      }
      // After the closing quote only a comma or the end may follow. The column is 1-based: "a"b
      // reports column 4, the stray b, while an unclosed "a reports column 1, its opening quote.
      if (!closed || (i < text.size() && text[i] != ',')) {
        return fail(formatf("parse error on line 1, column %d: extraneous or missing \" in quoted-field",
                            static_cast<int>(closed ? i + 1 : start + 1)));
      }
    } else {
      while (i < text.size() && text[i] != ',') {
        if (text[i] == '"')
          return fail(
              formatf("parse error on line 1, column %d: bare \" in non-quoted-field", static_cast<int>(i + 1)));
        field += text[i++];
      }
    }
    fields.push_back(std::move(field));
    // The end is tested before the comma is skipped, so "a," goes round once more and yields "a"
    // and an empty field.
    if (i >= text.size()) break;
    ++i;  // the comma
  }
  return fields;
}

std::string quoteChar(char c) {
  // Unsigned, since a plain char may be negative above 0x7F and would fail the range checks below.
  auto b = static_cast<unsigned char>(c);
  static constexpr std::pair<char, std::string_view> escapes[] = {
      {'\'', "\\'"}, {'\\', "\\\\"}, {'\a', "\\a"}, {'\b', "\\b"}, {'\f', "\\f"},
      {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"}, {'\v', "\\v"},
  };
  for (const auto& [from, to] : escapes)
    if (c == from) return "'" + std::string(to) + "'";
  auto hex2 = [](unsigned char v) {
    std::string out;
    platform::appendHex(out, v, 2);
    return out;
  };
  if (b < 0x20 || b == 0x7F) return "'\\x" + hex2(b) + "'";
  if (b < 0x80) return std::string("'") + c + "'";
  // A byte above 0x7F stands for the character with that code point.
  if (b <= 0xA0 || b == 0xAD) return "'\\u00" + hex2(b) + "'";
  // Two-byte UTF-8, enough for code points up to 0xFF: 0xE9 becomes 0xC3 0xA9.
  std::string utf8 = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
  return "'" + utf8 + "'";
}

namespace {

Result<void> setValue(Flag& flag, const std::string& value) {
  switch (flag.kind) {
    case FlagKind::kBool: {
      auto b = parseBool(value);
      // Leaves the switch for the shared error at the end, which parses the value again to get its
      // message.
      if (!b) break;
      flag.boolValue = *b;
      flag.changed = true;
      return {};
    }
    case FlagKind::kString:
      flag.stringValue = value;
      flag.changed = true;
      return {};
    case FlagKind::kStringList: {
      auto items = splitListValue(value);
      // A bad list fails before the old value is touched. An empty text is a valid list, so
      // "--provider=" clears the default and marks the flag as changed.
      if (!items) {
        return fail(formatf("invalid argument %q for %q flag: %v", value, flagDisplayName(flag), items.error()));
      }
      // The first use replaces the default; later uses add to it.
      if (!flag.changed) flag.listValue.clear();
      flag.listValue.insert(flag.listValue.end(), items->begin(), items->end());
      flag.changed = true;
      return {};
    }
  }
  return fail(formatf("invalid argument %q for %q flag: %v", value, flagDisplayName(flag), parseBool(value).error()));
}

// "--name", "--name=value" or "--name value". Returns the index of the last
// word consumed.
Result<size_t> parseLong(Command& cmd, const std::vector<std::string>& args, size_t i) {
  const std::string& word = args[i];
  std::string_view name = std::string_view(word).substr(2);
  // Rejects "---x" and "--=x"; a bare "--" is handled by parseFlags and does not get here.
  if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + word);
  auto eq = name.find('=');
  std::string flagName(name.substr(0, eq));
  Flag* flag = cmd.findFlag(flagName);
  if (!flag) return fail("unknown flag: --" + flagName);
  // With "=" the value may be empty: "--type=" sets an empty string, but a boolean flag refuses
  // it.
  if (eq != std::string_view::npos) {
    if (auto r = setValue(*flag, std::string(name.substr(eq + 1))); !r) return fail(r.error());
    return i;
  }
  // A boolean never takes the next word, so in "--force false" the second word stays a positional
  // argument.
  if (flag->kind == FlagKind::kBool) {
    if (auto r = setValue(*flag, "true"); !r) return fail(r.error());
    return i;
  }
  if (i + 1 >= args.size()) return fail("flag needs an argument: " + word);
  // The next word is taken whatever it looks like, even if it starts with "-".
  if (auto r = setValue(*flag, args[i + 1]); !r) return fail(r.error());
  return i + 1;
}

// "-x", "-xyz" (booleans), "-tvalue", "-t=value" or "-t value".
Result<size_t> parseShort(Command& cmd, const std::vector<std::string>& args, size_t i) {
  const std::string& word = args[i];
  std::string_view shorthands = std::string_view(word).substr(1);
  // Reading the first character relies on parseFlags, which passes only words of two or more
  // characters.
  if (shorthands[0] == '=') return fail("bad flag syntax: " + word);
  size_t last = i;
  while (!shorthands.empty()) {
    char c = shorthands[0];
    Flag* flag = cmd.findShorthand(c);
    if (!flag) return fail(formatf("unknown shorthand flag: %s in -%s", quoteChar(c), shorthands));
    std::string value;
    std::string_view rest = shorthands.substr(1);
    // Needs at least one character after "=", so "-t=" falls through to the attached form below
    // and sets the value "=".
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = std::string(shorthands.substr(2));
      rest = {};
    } else if (flag->kind == FlagKind::kBool) {
      value = "true";
    } else if (shorthands.size() > 1) {
      value = std::string(rest);
      rest = {};
    } else if (last + 1 < args.size()) {
      // Only the last letter of a group gets here, which is why the next word can be its value.
      value = args[++last];
    } else {
      return fail(formatf("flag needs an argument: %s in -%s", quoteChar(c), shorthands));
    }
    if (auto r = setValue(*flag, value); !r) return fail(r.error());
    // Only a boolean without "=" leaves letters over: "-ftrsa" sets f, then t takes "rsa" and the
    // loop ends.
    shorthands = rest;
  }
  return last;
}

}  // namespace

Result<std::vector<std::string>> parseFlags(Command& cmd, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" and an empty word count as arguments.
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    auto last = word[1] == '-' ? parseLong(cmd, args, i) : parseShort(cmd, args, i);
    // Flags set before the failing word keep their new values, so a command should not be run or
    // parsed again after an error.
    if (!last) return fail(last.error());
    // The loop's own increment then moves past the last word used.
    i = *last;
  }
  return positional;
}

}  // namespace cli
