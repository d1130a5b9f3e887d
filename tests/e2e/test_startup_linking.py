"""tarn is hardened as Debian builds its packages (position-independent, full
RELRO with immediate binding, stack protector, fortified libc calls) and still
starts fast because heavy libraries are linked in statically or loaded on
demand: at start-up it maps only the C library and its loader."""
import os
import re
import subprocess
import unittest

import harness


def readelf(*args):
    r = subprocess.run(["readelf", "-W", *args, harness.TARN], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    return r.stdout


@unittest.skipIf(os.environ.get("TARN_SANITIZED") == "1", "the sanitizer build links its runtimes dynamically")
class StartupLinking(harness.TarnTestCase):
    def mapped_libraries(self):
        r = subprocess.run(["ldd", harness.TARN], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        names = [line.split()[0] for line in r.stdout.splitlines() if line.strip()]
        # The C library is always there; seeing it proves the listing was read.
        self.assertTrue(any(n.startswith("libc.so") for n in names), r.stdout)
        return names

    def test_no_heavy_library_is_mapped_at_start(self):
        names = self.mapped_libraries()
        forbidden = [
            ("libcurl", r"^libcurl"),          # loaded on demand by the update command
            ("OpenSSL libssl", r"^libssl\."),
            ("OpenSSL libcrypto", r"^libcrypto\."),  # loaded on demand by key generation and digests
            ("libstdc++", r"^libstdc\+\+"),
            ("yaml-cpp", r"^libyaml-cpp"),
        ]
        for label, pattern in forbidden:
            with self.subTest(label):
                self.assertEqual([n for n in names if re.search(pattern, n)], [], names)

    def test_version_loads_no_library_on_demand(self):
        # The loader's own trace of every object it maps during the run.
        env = dict(os.environ, LD_DEBUG="files", LANG="en_US.UTF-8")
        r = subprocess.run([harness.TARN, "--version"], capture_output=True, text=True, env=env,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        loaded = re.findall(r"file=(\S+)", r.stderr)
        self.assertTrue(any(n.startswith("libc.so") for n in loaded), r.stderr)
        self.assertEqual([n for n in loaded if re.match(r"lib(crypto|ssl|curl)", n)], [], loaded)

    def test_position_independent_with_full_relro(self):
        header = readelf("-h")
        self.assertRegex(header, r"Type:\s+DYN ", "not a position-independent executable")
        dynamic = readelf("-d")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertNotRegex(dynamic, r"\(TEXTREL\)")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
        self.assertEqual([n for n in needed if re.match(r"lib(crypto|ssl|curl|stdc\+\+)", n)], [], needed)
        segments = readelf("-l")
        self.assertRegex(segments, r"\bGNU_RELRO\b")
        self.assertRegex(segments, r"GNU_STACK\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+RW\b", "executable stack")

    def test_stack_protector_and_fortified_calls(self):
        symbols = readelf("--dyn-syms")
        self.assertIn("__stack_chk_fail", symbols)
        fortified = set(re.findall(r"\b(__\w+_chk)\b", symbols)) - {"__stack_chk_fail"}
        self.assertNotEqual(fortified, set(), "no fortified libc call")


if __name__ == "__main__":
    harness.main()
