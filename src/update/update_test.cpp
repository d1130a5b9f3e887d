/*
 * Tests the parts of the updater that need no network: comparing versions, parsing the tag and
 * digest answers, judging ELF headers, the trial run and the release file name, and also the
 * platform's file copy. Most tests walk a table of cases and name the failing one in the message
 * or trace. ELF files are built in memory and handed to the checker through a read callback, while
 * trial runs start real shell scripts written to a temporary home. Expected error texts are
 * compared in full, so a change of wording in the messages must be made here too.
 */
#include "update/update.hpp"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "scoped_env.hpp"
#include "temp_home.hpp"

namespace {

// The versions are compared as text, not ordered: going from 0.0.17 to 0.0.16 counts as newer, so
// a release that was withdrawn can be followed back, and "1.0" differs from "1.0.0". The "vdev"
// row shows that the "v" is dropped before the comparison with "dev"; "dev" as the latest version
// has no such exemption.
TEST(IsNewer, AnyDifferenceAfterOneLeadingVCountsExceptDev) {
  struct Case {
    const char* current;
    const char* latest;
    bool newer;
  } cases[] = {
      {"0.0.17", "v0.0.17", false}, {"v0.0.17", "0.0.17", false}, {"0.0.17", "0.0.16", true},
      {"0.0.17", "0.0.18", true},   {"0.0.9", "0.0.10", true},    {"1.0", "1.0.0", true},
      {"0.0.17", "vv0.0.17", true}, {"dev", "0.0.18", false},     {"dev", "dev", false},
      {"vdev", "0.0.18", false},    {"0.0.17", "dev", true},      {"0.0.17", "0.0.17", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update::isNewer(c.current, c.latest), c.newer) << c.current << " -> " << c.latest;
}

// The key is matched as plain text, not as parsed JSON, so a space on either side of the colon
// means no tag. Escapes stay undecoded, the first of two keys wins, and a value without its
// closing quote is an error, whereas an empty value is found and returned empty.
TEST(ParseTagName, TakesTheTextBetweenTheKeyAndTheNextQuoteAsWritten) {
  struct Case {
    std::string body;
    bool found;
    std::string tag;
  } cases[] = {
      {R"({"url":"x","tag_name":"v0.0.18","name":"n"})", true, "v0.0.18"},
      {R"({"tag_name":"vv1"})", true, "vv1"},
      {R"({"tag_name":"a\u0041b"})", true, R"(a\u0041b)"},
      {R"({"tag_name":""})", true, ""},
      {R"({"tag_name": "v0.0.18"})", false, ""},
      {R"({"tag_name" :"v0.0.18"})", false, ""},
      {R"({"tag_name":"v0.0.18)", false, ""},
      {R"({"name":"v0.0.18"})", false, ""},
      {"", false, ""},
      {R"({"tag_name":"first","tag_name":"second"})", true, "first"},
  };
  for (const auto& c : cases) {
    auto tag = update::parseTagName(c.body);
    EXPECT_EQ(tag.has_value(), c.found) << c.body;
    // The tag is read only when there is one, so a wrong outcome is reported by the check above
    // and the loop goes on to the next case.
    if (c.found && tag) EXPECT_EQ(*tag, c.tag) << c.body;
  }
}

// The length is exact: 63 or 65 digits fail, as does a "g" among 64 characters. White space around
// the digest, CR LF included, is accepted and upper case is lowered, but a third word on the line
// makes the file malformed.
TEST(ParseDigestFile, AcceptsTheHexDigestAloneOrFollowedByTheFileName) {
  const std::string hex(64, 'a');
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  struct Case {
    std::string text;
    bool ok;
    std::string digest;
  } cases[] = {
      {hex, true, hex},
      {hex + "\n", true, hex},
      {hex + "  tarn-linux-amd64\n", true, hex},
      {hex + " *tarn-linux-amd64", true, hex},
      {"\t" + upper + "\r\n", true, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
      {"", false, ""},
      {"   \n", false, ""},
      {hex.substr(1), false, ""},
      {hex + "a", false, ""},
      {std::string(63, 'a') + "g", false, ""},
      {hex + " tarn-linux-amd64 extra", false, ""},
      {"<html>not found</html>", false, ""},
  };
  for (const auto& c : cases) {
    auto digest = update::parseDigestFile(c.text);
    EXPECT_EQ(digest.has_value(), c.ok) << c.text;
    if (c.ok && digest) EXPECT_EQ(*digest, c.digest) << c.text;
  }
}

// A 64-bit ELF image in the given byte order: header, then program headers
// of the given types right behind it.
struct ElfImage {
  unsigned char elfClass = ELFCLASS64;
  unsigned char data = ELFDATA2LSB;
  uint16_t type = ET_DYN;
  uint16_t machine = 0;  // 0: this build's
  std::vector<uint32_t> segments = {PT_PHDR, PT_INTERP, PT_LOAD};
  uint16_t phentsize = sizeof(Elf64_Phdr);
  size_t cutAt = std::string::npos;  // the file ends here

  // The default image has three segments, which makes 64 + 3 * 56 = 232 bytes. Fields that are not
  // set below stay zero.
  std::string bytes() const {
    std::string out(sizeof(Elf64_Ehdr) + segments.size() * sizeof(Elf64_Phdr), '\0');
    // Writes `value` in the image's own byte order. With width 2, 0x1234 becomes 34 12 in a
    // little-endian image; in a big-endian one the index is mirrored and gives 12 34.
    auto put = [&](size_t offset, uint64_t value, size_t width) {
      for (size_t i = 0; i < width; ++i)
        out[offset + (data == ELFDATA2MSB ? width - 1 - i : i)] = static_cast<char>(value >> (8 * i) & 0xff);
    };
    out.replace(0, SELFMAG, ELFMAG);
    out[EI_CLASS] = static_cast<char>(elfClass);
    out[EI_DATA] = static_cast<char>(data);
    out[EI_VERSION] = EV_CURRENT;
    put(offsetof(Elf64_Ehdr, e_type), type, 2);
    put(offsetof(Elf64_Ehdr, e_machine), machine ? machine : hostMachine(), 2);
    // The program headers start right behind the ELF header, which must agree with where the loop
    // below writes them.
    put(offsetof(Elf64_Ehdr, e_phoff), sizeof(Elf64_Ehdr), 8);
    put(offsetof(Elf64_Ehdr, e_phentsize), phentsize, 2);
    put(offsetof(Elf64_Ehdr, e_phnum), segments.size(), 2);
    // The type is the first field of a 64-bit program header, so its offset is that of the entry
    // itself.
    for (size_t i = 0; i < segments.size(); ++i) put(sizeof(Elf64_Ehdr) + i * sizeof(Elf64_Phdr), segments[i], 4);
    // The cut comes last, so the header still announces segments that the shortened file no longer
    // holds; npos keeps the whole image.
    return out.substr(0, cutAt);
  }

  // On a build that is not x86-64 this answers AArch64, so the expectations below hold for these
  // two machines.
  static uint16_t hostMachine() {
#if defined(__x86_64__)
    return EM_X86_64;
#else
    return EM_AARCH64;
#endif
  }
};

// Serves the image as a file would be read: fewer bytes near the end and none past it. The test on
// `offset` is needed because substr throws when the start lies beyond the end.
update::ElfVerdict checkImage(const std::string& image) {
  return update::checkElf([&](uint64_t offset, size_t size) {
    return offset >= image.size() ? std::string() : image.substr(static_cast<size_t>(offset), size);
  });
}

TEST(CheckElf, RunsOnlyProgramsBuiltForThisMachine) {
  // The foreign machine is whichever of the two this build is not, so the same table works on
  // both.
  const uint16_t foreign = ElfImage::hostMachine() == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  const std::string foreignName = foreign == EM_AARCH64 ? "AArch64" : "x86-64";
  const std::string hostName = foreign == EM_AARCH64 ? "x86-64" : "AArch64";
  using update::ElfFit;
  struct Case {
    const char* what;
    std::string image;
    ElfFit fit;
    std::string builtFor;
  };
  // Gives the bytes of a default image after one change, so each row states just what sets it
  // apart from a program that runs here.
  auto with = [](auto change) {
    ElfImage image;
    change(image);
    return image.bytes();
  };
  // A 32-bit image keeps the 64-bit layout here, but e_machine sits at the same offset in both
  // classes, so the host's name is still expected. An unknown machine is shown as a decimal
  // number: 0x1234 is 4660. The cut at 64 + 10 bytes leaves the ELF header whole and the first
  // program header broken, while the cut at 40 breaks the ELF header itself. The literal for the
  // magic is split because "E" would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"position-independent executable", ElfImage{}.bytes(), ElfFit::kRunsHere, ""},
      {"fixed-address executable", with([](ElfImage& i) {
         // A fixed-address program needs no interpreter to be accepted, unlike ET_DYN, where the
         // interpreter is what tells a program from a library.
         i.type = ET_EXEC;
         i.segments = {PT_LOAD};
       }),
       ElfFit::kRunsHere, ""},
      {"interpreter after many segments",
       with([](ElfImage& i) { i.segments = {PT_LOAD, PT_LOAD, PT_DYNAMIC, PT_NOTE, PT_GNU_STACK, PT_INTERP}; }),
       ElfFit::kRunsHere, ""},
      {"shared library", with([](ElfImage& i) {
         i.segments = {PT_LOAD, PT_LOAD, PT_DYNAMIC, PT_GNU_STACK};
       }),
       ElfFit::kSharedLibrary, ""},
      {"shared library without segments", with([](ElfImage& i) { i.segments = {}; }), ElfFit::kSharedLibrary, ""},
      {"another machine", with([&](ElfImage& i) { i.machine = foreign; }), ElfFit::kOtherMachine,
       foreignName + " (64-bit, little-endian)"},
      {"another machine's fixed-address executable", with([&](ElfImage& i) {
         i.machine = foreign;
         i.type = ET_EXEC;
       }),
       ElfFit::kOtherMachine, foreignName + " (64-bit, little-endian)"},
      {"32-bit", with([](ElfImage& i) { i.elfClass = ELFCLASS32; }), ElfFit::kOtherMachine,
       hostName + " (32-bit, little-endian)"},
      {"big-endian", with([](ElfImage& i) { i.data = ELFDATA2MSB; }), ElfFit::kOtherMachine,
       hostName + " (64-bit, big-endian)"},
      {"unknown machine", with([](ElfImage& i) { i.machine = 0x1234; }), ElfFit::kOtherMachine,
       "machine 4660 (64-bit, little-endian)"},
      {"relocatable object", with([](ElfImage& i) { i.type = ET_REL; }), ElfFit::kNotElfExecutable, ""},
      {"core file", with([](ElfImage& i) { i.type = ET_CORE; }), ElfFit::kNotElfExecutable, ""},
      {"program headers cut off", with([](ElfImage& i) { i.cutAt = sizeof(Elf64_Ehdr) + 10; }),
       ElfFit::kNotElfExecutable, ""},
      {"program header entries too small", with([](ElfImage& i) { i.phentsize = 8; }), ElfFit::kNotElfExecutable, ""},
      {"header cut off", with([](ElfImage& i) { i.cutAt = 40; }), ElfFit::kNotElfExecutable, ""},
      {"unknown class", with([](ElfImage& i) { i.elfClass = 3; }), ElfFit::kNotElfExecutable, ""},
      {"unknown byte order", with([](ElfImage& i) { i.data = 0; }), ElfFit::kNotElfExecutable, ""},
      {"script", "#!/bin/sh\necho tarn version 0.0.18\n", ElfFit::kNotElfExecutable, ""},
      {"magic alone",
       "\x7f"
       "ELF",
       ElfFit::kNotElfExecutable, ""},
      {"empty", "", ElfFit::kNotElfExecutable, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    update::ElfVerdict v = checkImage(c.image);
    EXPECT_EQ(v.fit, c.fit);
    EXPECT_EQ(v.builtFor, c.builtFor);
  }
}

// Checks a file made by a real linker, with its own number and order of segments, beside the
// images built by hand.
TEST(CheckElf, TheRunningTestProgramRunsHere) {
  auto self = platform::fs::readFile("/proc/self/exe");
  ASSERT_TRUE(self) << self.error().message;
  EXPECT_EQ(checkImage(*self).fit, update::ElfFit::kRunsHere);
#if defined(__x86_64__)
  EXPECT_EQ(update::thisMachine(), "x86-64 (64-bit, little-endian)");
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_EQ(update::thisMachine(), "AArch64 (64-bit, little-endian)");
#endif
}

// tryRelease with shell scripts standing in for a release.
class TryRelease : public ::testing::Test {
 protected:
  // The counter gives each script a file of its own, "release-1" first, so no case overwrites a
  // program that an earlier one ran.
  std::string script(const std::string& body) {
    return home_.write("release-" + std::to_string(++count_), "#!/bin/sh\n" + body + "\n", 0755);
  }
  testing_support::TempHome home_;
  int count_ = 0;
};

TEST_F(TryRelease, AcceptsOnlyTheVersionLineOfTheExpectedVersion) {
  // Set in the caller so that a leak would show: the script that appends this variable would print
  // "0.0.18from-the-caller" and be refused.
  testing_support::ScopedEnv secret("TARN_TRIAL_TEST_SECRET", "from-the-caller");
  const std::string prefix = "download verification failed: ";
  struct Case {
    const char* what;
    std::string body;
    const char* version;
    std::string error;  // empty: accepted
    // What the trial may take: 1 s for the one that never answers; the others
    // answer, and are given time to on any loaded machine.
    std::chrono::milliseconds limit = std::chrono::seconds(30);
  };
  // The `read` script gets end of file at once, so its variable is empty and the line ends after
  // "version ". The script that exits with 127 prints a blank line first, and the message must
  // hold the next line, trimmed, without "more". `exec` puts sleep in the shell's own process, so
  // the process that is killed at the limit is the one sleeping.
  const Case cases[] = {
      {"the expected line", "echo 'tarn version 0.0.18'", "0.0.18", ""},
      {"v in the expected version", "echo 'tarn version 0.0.18'", "v0.0.18", ""},
      {"v in the printed version", "echo 'tarn version v0.0.18'", "0.0.18", ""},
      {"exactly one argument, --version", "[ $# = 1 ] && [ \"$1\" = --version ] && echo 'tarn version 0.0.18'",
       "0.0.18", ""},
      {"another version", "echo 'tarn version 0.0.17'", "0.0.18",
       prefix + "the new executable printed \"tarn version 0.0.17\\n\", expected \"tarn version 0.0.18\""},
      {"a version that only begins with the expected one", "echo 'tarn version 0.0.180'", "0.0.18",
       prefix + "the new executable printed \"tarn version 0.0.180\\n\", expected \"tarn version 0.0.18\""},
      {"a version the expected one begins with", "echo 'tarn version 0.0.1'", "0.0.18",
       prefix + "the new executable printed \"tarn version 0.0.1\\n\", expected \"tarn version 0.0.18\""},
      {"the expected version and more on the line", "echo 'tarn version 0.0.18 (dirty)'", "0.0.18",
       prefix + "the new executable printed \"tarn version 0.0.18 (dirty)\\n\", expected \"tarn version 0.0.18\""},
      {"two v are one too many", "echo 'tarn version vv0.0.18'", "0.0.18",
       prefix + "the new executable printed \"tarn version vv0.0.18\\n\", expected \"tarn version 0.0.18\""},
      {"no line feed", "printf 'tarn version 0.0.18'", "0.0.18",
       prefix + "the new executable printed \"tarn version 0.0.18\", expected \"tarn version 0.0.18\""},
      {"a second line", "echo 'tarn version 0.0.18'; echo extra", "0.0.18",
       prefix + "the new executable printed \"tarn version 0.0.18\\nextra\\n\", expected \"tarn version 0.0.18\""},
      {"another program's name", "echo 'other version 0.0.18'", "0.0.18",
       prefix + "the new executable printed \"other version 0.0.18\\n\", expected \"tarn version 0.0.18\""},
      {"standard input is closed", "read v; echo \"tarn version $v\"", "0.0.18",
       prefix + "the new executable printed \"tarn version \\n\", expected \"tarn version 0.0.18\""},
      {"the caller's environment is not passed on", "echo \"tarn version 0.0.18$TARN_TRIAL_TEST_SECRET\"", "0.0.18",
       ""},
      {"failing exit status, first line of its complaint",
       "echo >&2; echo ' cannot load libfoo ' >&2; echo more >&2; exit 127", "0.0.18",
       prefix + "the new executable does not run on this machine: exit status 127: cannot load libfoo"},
      {"correct line but failing", "echo 'tarn version 0.0.18'; exit 1", "0.0.18",
       prefix + "the new executable does not run on this machine: exit status 1"},
      {"killed by a signal", "kill -SEGV $$", "0.0.18",
       prefix + "the new executable does not run on this machine: signal: segmentation fault"},
      {"never answers", "exec sleep 120", "0.0.18", prefix + "the new executable did not answer --version within 1 s",
       std::chrono::seconds(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A steady clock, so that setting the system time during the test cannot distort the measured
    // span.
    auto start = std::chrono::steady_clock::now();
    auto s = update::tryRelease(script(c.body), c.version, c.limit);
    // Back well before the 120 s of the program that never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().message;
    } else {
      // ASSERT rather than EXPECT, because the lines below read an error that exists only after a
      // failure; it also ends the whole test, not just this case.
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, c.error);
      // A refused release must not look like missing rights, so the error carries text and no
      // errno.
      EXPECT_FALSE(s.error().isPermission());
    }
  }
}

// The file holds the right version line but has mode 0644, so exec refuses it and its contents
// never count. The words "permission denied" appear in the message, yet the error must not be
// classed as a permission error.
TEST_F(TryRelease, AFileThatCannotBeStartedFails) {
  std::string notExecutable = home_.write("plain", "tarn version 0.0.18\n", 0644);
  auto s = update::tryRelease(notExecutable, "0.0.18", std::chrono::milliseconds(1000));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message,
            "download verification failed: the new executable does not run on this machine: exec: \"" + notExecutable +
                "\": permission denied");
  EXPECT_FALSE(s.error().isPermission()) << "must not read as the installer's lack of rights";
}

// The name fixed at build time, judged against what the kernel running the
// test says it is: the release names' words for its system and processor.
TEST(BinaryName, NamesThePlatformFixedAtBuildTime) {
  struct utsname machine {};
  ASSERT_EQ(::uname(&machine), 0);
  const std::string system = platform::toLower(machine.sysname);
  const std::string cpu = machine.machine;
  // Translates the kernel's processor names into those of the release files: "Linux" with "x86_64"
  // must give "tarn-linux-amd64". Names not listed pass through unchanged.
  const std::string arch = cpu == "x86_64" ? "amd64" : (cpu == "aarch64" || cpu == "arm64") ? "arm64" : cpu;
  EXPECT_EQ(update::binaryName(), "tarn-" + system + "-" + arch);
}

// Covers platform::fs::copyFile, with source and destination inside one temporary home.
class CopyFile : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return home_.path(name); }
  // Includes the set-id and sticky bits. A file that cannot be examined gives 0, which matches
  // none of the modes expected below.
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  testing_support::TempHome home_;
};

// The 0777 row assumes the usual umask of 022, which the test does not set itself: 0777 less 022
// is 0755. The source is 200003 bytes long with a distinct tail, so a copy that stops early is
// noticed.
TEST_F(CopyFile, CreatesTheDestinationWithTheModeLessTheUmask) {
  ASSERT_TRUE(platform::fs::replaceFile(path("src"), std::string(200000, 'x') + "end", 0600));
  struct Case {
    mode_t mode;
    mode_t expected;
  } cases[] = {{0755, 0755}, {0777, 0755}, {0700, 0700}, {04755, 04755}};
  for (const auto& c : cases) {
    // The same path serves each case and is removed first, since an existing file would keep the
    // mode of the case before.
    std::string dst = path("dst");
    ::unlink(dst.c_str());
    ASSERT_TRUE(platform::fs::copyFile(path("src"), dst, c.mode));
    EXPECT_EQ(modeOf(dst), c.expected) << std::oct << c.mode;
    EXPECT_EQ(*platform::fs::readFile(dst), *platform::fs::readFile(path("src")));
  }
}

// The old content is longer than the new on purpose: without truncation the result would read
// "newh longer old content". The mode passed to the copy applies to new files, so 0640 stays
// although 0755 is asked for.
TEST_F(CopyFile, TruncatesAnExistingDestinationAndKeepsItsMode) {
  ASSERT_TRUE(platform::fs::replaceFile(path("src"), "new", 0600));
  ASSERT_TRUE(platform::fs::replaceFile(path("dst"), "much longer old content", 0640));
  ASSERT_TRUE(platform::fs::copyFile(path("src"), path("dst"), 0755));
  EXPECT_EQ(*platform::fs::readFile(path("dst")), "new");
  EXPECT_EQ(modeOf(path("dst")), 0640u);
}

TEST_F(CopyFile, ReturnsTheSystemErrorUnchanged) {
  ASSERT_TRUE(platform::fs::replaceFile(path("src"), "x", 0600));
  auto missing = platform::fs::copyFile(path("absent"), path("dst"), 0755);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + path("absent") + ": no such file or directory");
  EXPECT_EQ(missing.error().sysErrno, ENOENT);
  // A source that cannot be opened must not leave an empty destination behind.
  EXPECT_FALSE(platform::fs::exists(path("dst")));

  // Here the source exists and the destination's directory does not, so the message has to name
  // the destination.
  auto noDir = platform::fs::copyFile(path("src"), path("no/dst"), 0755);
  ASSERT_FALSE(noDir);
  EXPECT_EQ(noDir.error().message, "open " + path("no/dst") + ": no such file or directory");
}

}  // namespace
