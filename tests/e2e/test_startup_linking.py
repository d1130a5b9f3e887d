"""tarn is hardened as Debian builds its packages (position-independent, full
RELRO with immediate binding, stack protector, fortified libc calls) and still
starts fast because heavy libraries are linked in statically or loaded on
demand: at start-up it maps only the C library and its loader, and runs no
static constructor of its own."""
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
            ("libyaml", r"^libyaml-0\."),     # loaded on demand when a configuration file is read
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
        self.assertEqual([n for n in loaded if re.match(r"lib(crypto|ssl|curl|yaml)", n)], [], loaded)

    def test_reading_the_configuration_loads_libyaml(self):
        # Completing "tarn ssh" reads ~/.tarn/config.yaml: libyaml is loaded
        # then, and the file is read through it.
        self.sb.write(".tarn/config.yaml", "vault_addr: http://cfg:8200\nservers:\n  web: 10.0.0.1\n  db: db.internal\n")
        r = self.sb.run("__complete", "ssh", "", env={"LD_DEBUG": "files"})
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual(r.out, "db\tdb.internal\nweb\t10.0.0.1\n")
        loaded = re.findall(r"file=(\S+)\s+\[\d+\];\s+dynamically loaded by", r.err)
        self.assertEqual([n for n in loaded if n.startswith("libyaml-0.")], ["libyaml-0.so.2"], r.err)

    def test_without_libyaml_only_reading_the_configuration_fails(self):
        # A libyaml-0.so.2 found first that is not libyaml (the C library
        # under that name): reading the configuration fails naming the
        # library, commands that do not read it are untouched.
        libc = next(line.split()[2] for line in subprocess.run(
            ["ldd", harness.TARN], capture_output=True, text=True).stdout.splitlines()
            if line.split()[0].startswith("libc.so"))
        fake = os.path.join(self.sb.root, "lib")
        os.makedirs(fake)
        os.symlink(libc, os.path.join(fake, "libyaml-0.so.2"))
        self.sb.write(".tarn/config.yaml", "vault_addr: http://cfg:8200\nservers:\n  web: 10.0.0.1\n")
        env = {"LD_LIBRARY_PATH": fake}
        r = self.sb.run("ssh", "web", env=env)
        self.assertEqual((r.code, r.out, r.err), (1, "", "libyaml-0.so.2 has no yaml_parser_initialize\n"))
        self.assertEqual(self.sb.standin_log("vault"), [])
        r = self.sb.run("--version", env=env)
        self.assertEqual((r.code, r.err), (0, ""))
        self.assertRegex(r.out, r"^tarn version \S+\n\Z")

    def test_no_static_constructor_of_its_own(self):
        # What runs before main: every .init_array entry, named through the
        # symbol table. Only the compiler's frame_dummy and the C++ runtime's
        # own constructors (its sources end in .cc; ours in .cpp or carry a
        # mangled name) may be there; iostream's, which sets up the standard
        # streams and their locales, is not wanted either.
        sections = readelf("-S")
        m = re.search(r"\]\s+\.init_array\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", sections)
        self.assertIsNotNone(m, sections)
        addr, offset, size = (int(x, 16) for x in m.groups())
        with open(harness.TARN, "rb") as f:
            f.seek(offset)
            data = f.read(size)
        entries = [int.from_bytes(data[i:i + 8], "little") for i in range(0, len(data), 8)]
        if not any(entries):
            # Without packed relocations the targets sit in the RELATIVE
            # relocations' addends, not in the section.
            relocs = {int(o, 16): int(a, 16) for o, a in re.findall(
                r"^([0-9a-f]+)\s+\S+\s+R_X86_64_RELATIVE\s+([0-9a-f]+)", readelf("-r"), re.M)}
            entries = [relocs.get(addr + i * 8, 0) for i in range(len(entries))]
        r = subprocess.run(["nm", "--defined-only", harness.TARN], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = {}
        for line in r.stdout.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "tT":
                names.setdefault(int(parts[0], 16), parts[2])
        ctors = [names.get(e, hex(e)) for e in entries]
        self.assertIn("frame_dummy", ctors)
        unwanted = [c for c in ctors if c != "frame_dummy" and not re.fullmatch(r"_GLOBAL__sub_I_\w+\.cc", c)]
        unwanted += [c for c in ctors if c == "_GLOBAL__sub_I_ios_init.cc"]
        self.assertEqual(unwanted, [], ctors)

    def test_position_independent_with_full_relro(self):
        header = readelf("-h")
        self.assertRegex(header, r"Type:\s+DYN ", "not a position-independent executable")
        dynamic = readelf("-d")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertNotRegex(dynamic, r"\(TEXTREL\)")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
        self.assertEqual([n for n in needed if re.match(r"lib(crypto|ssl|curl|yaml|stdc\+\+)", n)], [], needed)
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
