"""tarn starts fast because heavy libraries are linked in statically or loaded
on demand: at start-up it must map only the C library and its loader."""
import os
import re
import subprocess
import unittest

import harness


@unittest.skipIf(os.environ.get("TARN_SANITIZED") == "1", "the sanitizer build links its runtimes dynamically")
class StartupLinking(harness.TarnTestCase):
    def mapped_libraries(self):
        r = subprocess.run(["ldd", harness.TARN], capture_output=True, text=True)
        if "not a dynamic executable" in r.stdout + r.stderr:
            return []
        self.assertEqual(r.returncode, 0, r.stderr)
        names = [line.split()[0] for line in r.stdout.splitlines() if line.strip()]
        # The C library is always there; seeing it proves the listing was read.
        self.assertTrue(any(n.startswith("libc.so") for n in names), r.stdout)
        return names

    def test_no_heavy_library_is_mapped_at_start(self):
        names = self.mapped_libraries()
        forbidden = [
            ("libcurl", r"^libcurl"),          # loaded on demand by the update command
            ("OpenSSL libssl", r"^libssl\."),
            ("OpenSSL libcrypto", r"^libcrypto\."),
            ("libstdc++", r"^libstdc\+\+"),
            ("yaml-cpp", r"^libyaml-cpp"),
        ]
        for label, pattern in forbidden:
            with self.subTest(label):
                self.assertEqual([n for n in names if re.search(pattern, n)], [], names)


if __name__ == "__main__":
    harness.main()
