/*
 * Tests certificate parsing and judging against files that ssh-keygen really produces, so the
 * reader is held to OpenSSH's encoding and not to a copy of its own assumptions. The fixture makes
 * a CA key for each test, and its helpers create key pairs, sign them and return the resulting
 * lines. Damaged input is derived from a good line by cutting or changing its decoded blob. Only
 * the last test builds its blob by hand and needs no ssh-keygen.
 */
#include "ssh/cert.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "ssh/wire.hpp"
#include "temp_home.hpp"

namespace ssh {

// Failure messages name the verdict.
void PrintTo(CertCheck c, std::ostream* os) {
  // Indexed by the enumerator's value, so the names must follow the order of CertCheck, and a new
  // verdict needs its name here too.
  static constexpr const char* kNames[] = {"kUsable",      "kOtherKey", "kNotUser", "kNoPrincipal",
                                           "kNotYetValid", "kExpired",  "kEndsSoon"};
  *os << kNames[static_cast<int>(c)];
}

namespace {

constexpr uint64_t kStart = 0x6a000000;  // 2026-05-11, any fixed second will do

std::string hex(uint64_t v) {
  // The longest result is "0x", 16 digits and the terminating NUL, 19 bytes.
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Keys and certificates made by OpenSSH's own ssh-keygen in a throwaway folder.
class RealCertificates : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without the tool reports a
    // skip and not a failure.
    if (!platform::lookPath("ssh-keygen")) GTEST_SKIP() << "ssh-keygen not installed";
    // The empty -N gives the CA key no passphrase, so signing with it later asks for nothing.
    keygen({"-q", "-t", "ed25519", "-N", "", "-C", "ca", "-f", home_.path("ca")});
  }

  void keygen(std::vector<std::string> args) {
    auto r = platform::run({.program = "ssh-keygen",
                            .args = std::move(args),
                            .out = platform::StreamMode::kCollect,
                            .err = platform::StreamMode::kCollect});
    // ASSERT_TRUE returns from this helper alone. The calling test goes on with whatever files are
    // there, though it is already marked as failed.
    ASSERT_TRUE(r.ok()) << r.err;
  }

  // A key pair `name` of `type` (once); its public line.
  std::string key(const std::string& name, const std::string& type = "ed25519") {
    // ssh-keygen asks before overwriting a key file, so an existing pair is reused. That also lets
    // a test sign the same key many times and call key() again just to get its public line.
    if (!platform::fs::exists(home_.path(name))) {
      std::vector<std::string> args = {"-q", "-t", type, "-N", "", "-C", "me@laptop", "-f", home_.path(name)};
      if (type == "rsa") args.insert(args.end(), {"-b", "1024"});  // small: quick to make
      keygen(args);
    }
    return home_.read(name + ".pub");
  }

  // Signs key `name` with `extra` options (-n, -V, -h, -I ...); the certificate line.
  std::string sign(const std::string& name, std::vector<std::string> extra) {
    // Makes sure the pair exists. A key wanted in another type must be created by the test
    // beforehand, as this call would make an ed25519 one.
    key(name);
    std::vector<std::string> args = {"-q", "-s", home_.path("ca"), "-I", "tarn-test"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(home_.path(name + ".pub"));
    keygen(args);
    // ssh-keygen puts the certificate beside the public key, turning name.pub into name-cert.pub.
    // Signing the same key again replaces that file, so the returned text is what a test should
    // keep.
    return home_.read(name + "-cert.pub");
  }

  // ssh-keygen takes 0x numbers as seconds since the epoch, which keeps the local time zone out of
  // the validity window.
  std::string window(uint64_t after, uint64_t before) { return hex(after) + ":" + hex(before); }

  testing_support::TempHome home_;
};

// The options given to ssh-keygen come back as fields: -z as the serial, -n as the principals in
// the order given, -V as both ends of the window. The no-pty option adds a restriction the parser
// has to read past to reach the end of the blob.
TEST_F(RealCertificates, ReadsEveryFieldOfAUserCertificate) {
  std::string line =
      sign("user", {"-n", "ec2-user,deploy", "-z", "42", "-V", window(kStart, kStart + 3600), "-O", "no-pty"});
  auto cert = parseCertificate(line);
  ASSERT_TRUE(cert) << cert.error().message;
  EXPECT_EQ(cert->type, "ssh-ed25519-cert-v01@openssh.com");
  EXPECT_EQ(cert->serial, 42u);
  EXPECT_EQ(cert->certType, kUserCertificate);
  EXPECT_EQ(cert->keyId, "tarn-test");
  EXPECT_EQ(cert->principals, (std::vector<std::string>{"ec2-user", "deploy"}));
  EXPECT_EQ(cert->validAfter, kStart);
  EXPECT_EQ(cert->validBefore, kStart + 3600);
  auto key = parsePublicKey(home_.read("user.pub"));
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(cert->key.type, "ssh-ed25519");
  // Equal bytes here are what checkCertificate relies on: the key inside the certificate is
  // encoded just as in the .pub file.
  EXPECT_EQ(cert->key.fields, key->fields);
}

// Covers key types whose field counts differ, one string for ed25519 and two for rsa and ecdsa. A
// wrong count in the table would shift the later fields or give key bytes that do not match the
// .pub file.
TEST_F(RealCertificates, EveryKeyTypeIsMatchedToItsOwnKey) {
  struct Case {
    std::string keyType;  // ssh-keygen -t
    std::string certType;
  };
  const Case cases[] = {
      {"ed25519", "ssh-ed25519-cert-v01@openssh.com"},
      {"rsa", "ssh-rsa-cert-v01@openssh.com"},
      {"ecdsa", "ecdsa-sha2-nistp256-cert-v01@openssh.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyType);
    // Created with its type before sign() runs, which would otherwise make an ed25519 pair under
    // this name.
    key("k-" + c.keyType, c.keyType);
    auto cert = parseCertificate(sign("k-" + c.keyType, {"-n", "ec2-user", "-V", window(kStart, kStart + 3600)}));
    ASSERT_TRUE(cert) << cert.error().message;
    EXPECT_EQ(cert->type, c.certType);
    // The certificate belongs to its own key and to no other of the table.
    for (const auto& other : cases) {
      auto otherKey = parsePublicKey(key("k-" + other.keyType, other.keyType));
      ASSERT_TRUE(otherKey) << otherKey.error().message;
      // At kStart + 60 there are 3540 s left, far above the 360 s margin, so only a key mismatch
      // can make the verdict anything but kUsable.
      EXPECT_EQ(checkCertificate(*cert, *otherKey, "ec2-user", kStart + 60) == CertCheck::kUsable,
                other.keyType == c.keyType)
          << other.keyType;
    }
  }
}

// Each row signs the key "mine" anew and differs from a usable certificate in one respect, so the
// verdict can be traced to that respect. The rows around a boundary come in pairs one second
// apart, such as 360 s left against 359 s, to catch a comparison that is off by one.
TEST_F(RealCertificates, UsableOnlyForItsKeyUserAndPrincipalWithTimeToSpare) {
  const std::string mine = key("mine");
  auto myKey = parsePublicKey(mine);
  ASSERT_TRUE(myKey);
  auto otherKey = parsePublicKey(key("other"));
  ASSERT_TRUE(otherKey);
  const uint64_t hour = kStart + 3600;    // one hour: the margin is 360 s
  const uint64_t fiveMin = kStart + 300;  // five minutes: the margin is the 60 s floor
  struct Case {
    std::string name;
    std::vector<std::string> signing;  // ssh-keygen options for "mine"
    // Points into the results parsed above, which must stay alive as long as the table.
    const PublicKey* key;
    uint64_t now;
    CertCheck want;
  };
  // The 50 s lifetime has a tenth of only 5 s, so the 60 s floor applies and even its first second
  // is too late. The never-expiring row sets now one below kForever, where a margin computed from
  // the marker would leave a single second. A start in the future still counts for such a
  // certificate, as the row after it shows.
  const Case cases[] = {
      {"inside the window", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*myKey, kStart + 600, CertCheck::kUsable},
      {"at its first second", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*myKey, kStart, CertCheck::kUsable},
      {"a second early", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*myKey, kStart - 1, CertCheck::kNotYetValid},
      {"a tenth left", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*myKey, hour - 360, CertCheck::kUsable},
      {"less than a tenth", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*myKey, hour - 359, CertCheck::kEndsSoon},
      // A tenth of 3,605 s is 360.5 s: 361 s must be left.
      {"odd lifetime: the tenth rounded up",
       {"-n", "ec2-user", "-V", window(kStart, kStart + 3605)},
       &*myKey,
       kStart + 3605 - 361,
       CertCheck::kUsable},
      {"odd lifetime: 360 s left is less than its tenth",
       {"-n", "ec2-user", "-V", window(kStart, kStart + 3605)},
       &*myKey,
       kStart + 3605 - 360,
       CertCheck::kEndsSoon},
      {"30 s left", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*myKey, hour - 30, CertCheck::kEndsSoon},
      {"at its end", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*myKey, hour, CertCheck::kExpired},
      {"long expired", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*myKey, hour + 86400, CertCheck::kExpired},
      {"short: a minute left",
       {"-n", "ec2-user", "-V", window(kStart, fiveMin)},
       &*myKey,
       fiveMin - 60,
       CertCheck::kUsable},
      {"short: 59 s left",
       {"-n", "ec2-user", "-V", window(kStart, fiveMin)},
       &*myKey,
       fiveMin - 59,
       CertCheck::kEndsSoon},
      {"lifetime under a minute",
       {"-n", "ec2-user", "-V", window(kStart, kStart + 50)},
       &*myKey,
       kStart,
       CertCheck::kEndsSoon},
      {"never expires", {"-n", "ec2-user", "-V", "always:forever"}, &*myKey, 0xfffffffffffffffeULL, CertCheck::kUsable},
      {"forever, not yet valid",
       {"-n", "ec2-user", "-V", hex(hour) + ":forever"},
       &*myKey,
       kStart,
       CertCheck::kNotYetValid},
      {"another key", {"-n", "ec2-user", "-V", window(kStart, hour)}, &*otherKey, kStart + 600, CertCheck::kOtherKey},
      {"a host certificate",
       {"-h", "-n", "ec2-user", "-V", window(kStart, hour)},
       &*myKey,
       kStart + 600,
       CertCheck::kNotUser},
      {"other principals",
       {"-n", "admin,ec2", "-V", window(kStart, hour)},
       &*myKey,
       kStart + 600,
       CertCheck::kNoPrincipal},
      {"principal differing in case",
       {"-n", "EC2-USER", "-V", window(kStart, hour)},
       &*myKey,
       kStart + 600,
       CertCheck::kNoPrincipal},
      {"no principal list", {"-V", window(kStart, hour)}, &*myKey, kStart + 600, CertCheck::kNoPrincipal},
      {"one of several principals",
       {"-n", "admin,ec2-user", "-V", window(kStart, hour)},
       &*myKey,
       kStart + 600,
       CertCheck::kUsable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cert = parseCertificate(sign("mine", c.signing));
    ASSERT_TRUE(cert) << cert.error().message;
    // The principal is fixed, so the principal rows vary what is signed into the certificate
    // instead. The match is exact: "ec2" and "EC2-USER" do not count as "ec2-user".
    EXPECT_EQ(checkCertificate(*cert, *c.key, "ec2-user", c.now), c.want);
  }
}

// Every damaged form is an error, and no input makes the reader run past its data.
TEST_F(RealCertificates, DamagedTextIsAnErrorNeverACrash) {
  const std::string line = sign("mine", {"-n", "ec2-user", "-V", window(kStart, kStart + 3600)});
  const std::string type = line.substr(0, line.find(' '));
  // Takes the text between the first and second space, so the comment ssh-keygen copied from the
  // key is left out and the cases can add their own.
  const std::string b64 = line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
  auto blob = wire::unbase64(b64);
  ASSERT_TRUE(blob);
  // The undamaged forms must parse first; otherwise the failures expected below could have some
  // other cause.
  ASSERT_TRUE(parseCertificate(line));
  ASSERT_TRUE(parseCertificate(type + " " + b64));  // no comment, no newline
  ASSERT_TRUE(parseCertificate(type + " " + b64 + " a comment\r\n"));

  // The rows aim at different stages: the line's shape, the base64, the type word, the agreement
  // of that word with the blob, and the end of the blob. The extra byte comes after an otherwise
  // whole certificate, so only the test for trailing data can catch it.
  const std::map<std::string, std::string> bad = {
      {"empty", ""},
      {"blank line", "\n"},
      {"type only", type + "\n"},
      {"garbage", "\x01\x02 \xff\xfe garbage\n"},
      {"not base64", type + " not*base64\n"},
      {"base64 without its padding", type + " " + b64.substr(0, b64.find('=')) + "\n"},
      {"plain key instead", key("mine")},
      {"another type word", "ssh-rsa-cert-v01@openssh.com " + b64 + "\n"},
      {"unknown certificate type", "ssh-foo-cert-v01@openssh.com " + b64 + "\n"},
      {"second line", line + line},
      {"extra byte in the blob", type + " " + wire::base64(*blob + "x") + "\n"},
  };
  for (const auto& [name, text] : bad) EXPECT_FALSE(parseCertificate(text)) << name;

  // Every shorter blob is truncated somewhere: all must fail.
  for (size_t n = 0; n < blob->size(); ++n)
    EXPECT_FALSE(parseCertificate(type + " " + wire::base64(blob->substr(0, n)))) << "cut at " << n;
  // Any byte changed: an answer either way, never a crash or a read past the end.
  for (size_t i = 0; i < blob->size(); ++i) {
    // In a length prefix these values matter most: 0xff in its top byte claims more than four
    // billion bytes, and 0x00 can make a field shorter and shift all that follow.
    for (unsigned char v : {0x00, 0x7f, 0xff}) {
      std::string changed = *blob;
      changed[i] = static_cast<char>(v);
      (void)parseCertificate(type + " " + wire::base64(changed));
    }
  }
}

// Checks the .pub reader on a blob written by hand, whose 32 key bytes are all 'k'. The parser
// looks at the structure and not at whether the bytes form a real key, so this is enough.
TEST(PublicKeyLine, KnownTypesOnly) {
  wire::Writer w;
  w.string("ssh-ed25519");
  w.string(std::string(32, 'k'));
  const std::string b64 = wire::base64(w.bytes());
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  // The blob opens with a 4-byte length and the 11 letters of "ssh-ed25519". Cutting it to 15
  // bytes in the last row therefore leaves the type whole and the key field absent.
  const Case cases[] = {
      {"key with comment", "ssh-ed25519 " + b64 + " me@laptop\n", true},
      {"key alone", "ssh-ed25519 " + b64, true},
      {"type word differs from the blob", "ssh-rsa " + b64 + "\n", false},
      {"unknown type", "ssh-foo " + b64 + "\n", false},
      {"a certificate type", "ssh-ed25519-cert-v01@openssh.com " + b64 + "\n", false},
      {"two lines", "ssh-ed25519 " + b64 + "\nssh-ed25519 " + b64 + "\n", false},
      {"missing key field", "ssh-ed25519 " + wire::base64(w.bytes().substr(0, 15)) + "\n", false},
  };
  for (const auto& c : cases) {
    auto key = parsePublicKey(c.text);
    EXPECT_EQ(key.has_value(), c.ok) << c.name;
    // Skips the same 15 bytes, since fields holds what follows the type, with the length prefix of
    // the key string included.
    if (key) EXPECT_EQ(key->fields, w.bytes().substr(4 + 11)) << c.name;
  }
}

}  // namespace
}  // namespace ssh
