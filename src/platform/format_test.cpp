/*
 * Checks formatting, quoting and output against tables of cases. The formatted strings are
 * produced while a table is built and compared in a loop afterwards, so one mismatch does not hide
 * the others. The output test runs each case in a forked child, because it redirects the standard
 * streams and because the remembered failures are process-wide variables that would carry over to
 * the next case; the child reports through its exit status.
 */
#include "platform/format.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace platform {
namespace {

TEST(Format, Verbs) {
  const Error cause("failed to load provider github: exit status 2");
  struct Case {
    std::string got, want;
  };
  // The Error argument is expected to print as its message, and 4294967295ul lies beyond a 32-bit
  // int, so it shows that numbers are carried in 64 bits.
  const Case cases[] = {
      {formatf("Applied profile '%s' from %s/%s", "work", "secret/tarn-cli/git", "work"),
       "Applied profile 'work' from secret/tarn-cli/git/work"},
      {formatf("SSH Hosts: %d, Keys: %d", 3, 0), "SSH Hosts: 3, Keys: 0"},
      {formatf("%d", -42), "-42"},
      {formatf("%d", 4294967295ul), "4294967295"},
      {formatf("Failed to save to Vault: %v", cause),
       "Failed to save to Vault: failed to load provider github: exit status 2"},
      {formatf("%v|%v", "text", 7), "text|7"},
      {formatf("%x", 255), "ff"},
      {formatf("%x", 0), "0"},
      {formatf("%x", -255), "-ff"},
      {formatf("%x", std::string("hi\xff")), "6869ff"},
      {formatf("%q", "a b"), "\"a b\""},
      {formatf("%#q", "a b"), "`a b`"},
      {formatf("%#q", "a`b"), "\"a`b\""},
      {formatf("unknown command %q for %q%s", "foo", "tarn", ""), "unknown command \"foo\" for \"tarn\""},
      {formatf("100%% done"), "100% done"},
      {formatf("%%d stays %d", 1), "%d stays 1"},
      {formatf("no verbs at all"), "no verbs at all"},
      {formatf(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, WidthCountsCharactersAndNeverCuts) {
  struct Case {
    std::string got, want;
  };
  // The Korean text is 3 characters in 9 bytes, so it needs 17 spaces to reach 20; counting bytes
  // would give only 11.
  const Case cases[] = {
      {formatf("  %-20s -> %s", "work", "octo"), "  work                 -> octo"},
      {formatf("[%-20s]", "한국어"), "[한국어                 ]"},
      {formatf("[%-20s]", "é"), "[é                   ]"},
      {formatf("[%-3s]", "longer-than-width"), "[longer-than-width]"},
      {formatf("[%5s]", "ab"), "[   ab]"},
      {formatf("[%5d]", 42), "[   42]"},
      {formatf("[%-5d]", 42), "[42   ]"},
      {formatf("[%-4s]", ""), "[    ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// A translated text with a wrong placeholder must print something sensible,
// never read past the arguments.
TEST(Format, MissingAndSurplusArguments) {
  struct Case {
    std::string got, want;
  };
  // The last two cases sit on either side of the width limit: 1000001 is refused, while 1000000 is
  // accepted and gives a million characters plus two brackets.
  const Case cases[] = {
      {formatf("%s and %s", "one"), "one and %!s(MISSING)"},
      {formatf("%d%%", 5), "5%"},
      {formatf("count: %d"), "count: %!d(MISSING)"},
      {formatf("%s", "a", "b"), "a"},
      {formatf("ends with %"), "ends with %!(NOVERB)"},
      {formatf("ends with %-2"), "ends with %!(NOVERB)"},
      // A width that would overflow, or pad to gigabytes, ends the formatting.
      {formatf("a %444444444444444444444s b", "x"), "a %!(NOVERB)"},
      {formatf("a %1000001d b", 1), "a %!(NOVERB)"},
      {std::to_string(formatf("[%1000000d]", 1).size()), "1000002"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, QuoteEscapes) {
  struct Case {
    std::string in, want;
  };
  // The text with a NUL inside is built with an explicit length, since the literal alone would end
  // at the NUL. Truncated, overlong and surrogate sequences are not well-formed, so their bytes
  // are escaped one by one.
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {"\a\b\f\v", "\"\\a\\b\\f\\v\""},
      {"x\x01y", "\"x\\x01y\""},
      {std::string("nul\0!", 5), "\"nul\\x00!\""},
      {"del\x7f", "\"del\\x7f\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\xc3", "\"\\xc3\""},                    // truncated sequence
      {"\xc0\xaf", "\"\\xc0\\xaf\""},           // overlong encoding of '/'
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // surrogate half
      {"café", "\"café\""},
      {"한글", "\"한글\""},
      {"no\u00a0break", "\"no\\u00a0break\""},
      {"\u200b", "\"\\u200b\""},
      {"\u2028", "\"\\u2028\""},
      {"'single'", "\"'single'\""},
      {"`tick`", "\"`tick`\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Format, BackquoteFallsBackToQuotes) {
  struct Case {
    std::string in, want;
  };
  // Double quotes, backslashes and tabs stay literal between back-quotes; the last five inputs
  // each hold one character or byte that forces the double-quoted form.
  const Case cases[] = {
      {"foo", "`foo`"},
      {"", "``"},
      {"a b\tc", "`a b\tc`"},
      {"한글 é", "`한글 é`"},
      {"say \"hi\" \\", "`say \"hi\" \\`"},
      {"back`tick", "\"back`tick\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"del\x7f", "\"del\\x7f\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\ufeffbom", "\"\\ufeffbom\""},
  };
  for (const Case& c : cases) EXPECT_EQ(backquote(c.in), c.want) << c.in;
}

// Runs fn in a child with stdout and stderr pointed elsewhere; returns what
// fn returned (or -1 when it crashed).
int inChild(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  // _exit leaves at once, without running exit handlers, flushing stdio buffers inherited from the
  // parent or returning into the test runner. Only the low 8 bits of fn's result reach the parent.
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Print, WriteFailuresAreRememberedForTheExit) {
  struct Case {
    const char* name;
    std::function<void()> breakStreams;
    std::function<void()> print;
    std::string want;
  };
  // Opening /dev/full works but writing to it fails with ENOSPC, which imitates a full disk.
  auto toFull = [](int fd) { ::dup2(::open("/dev/full", O_WRONLY), fd); };
  // With the read end closed, a write fails with EPIPE. It would also raise SIGPIPE and kill the
  // child, so the caller has to ignore that signal first.
  auto toClosedPipe = [](int fd) {
    int p[2];
    // A status of its own, apart from the 1, 2 and 3 of the checks below.
    if (::pipe(p) != 0) ::_exit(9);
    ::close(p[0]);
    ::dup2(p[1], fd);
  };
  const Case cases[] = {
      {"stdout full", [&] { toFull(STDOUT_FILENO); }, [] { printOut("hello\n"); }, "no space left on device"},
      {"stderr full", [&] { toFull(STDERR_FILENO); }, [] { printErr("oops\n"); }, "no space left on device"},
      {"stdout closed pipe", [&] { toClosedPipe(STDOUT_FILENO); }, [] { printOut("hello\n"); }, "broken pipe"},
      {"stdout first",
       [&] {
         toClosedPipe(STDOUT_FILENO);
         toFull(STDERR_FILENO);
       },
       [] {
         // stderr fails first in time, yet stdout's error is expected. The two streams break in
         // different ways, so the message tells which one was picked.
         printErr("e");
         printOut("o");
       },
       "broken pipe"},
  };
  for (const Case& c : cases) {
    // The status tells the stages apart: 2 for a failure recorded before anything was written, 3
    // for one after the empty write, 1 for a missing or different message at the end.
    int status = inChild([&] {
      ::signal(SIGPIPE, SIG_IGN);
      c.breakStreams();
      if (outputError()) return 2;
      printOut("");  // nothing to write is no failure
      if (outputError()) return 3;
      c.print();
      c.print();  // a later failure does not replace the first
      auto e = outputError();
      return e && e->message == c.want ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << c.name;
  }
}

}  // namespace
}  // namespace platform
