"""scripts/check-includes.py, which CI runs: the modules under src/ include
one way only, lowest first. It passes on this tree, and it fails, naming the
file, line and modules, on each way the order can be broken."""
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ.get("TARN_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SCRIPT = SOURCE / "scripts" / "check-includes.py"

_spec = importlib.util.spec_from_file_location("check_includes", SCRIPT)
check_includes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_includes)
ORDER = check_includes.ORDER


def run(root=None):
    args = [sys.executable, str(SCRIPT)] + ([str(root)] if root else [])
    return subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL)


class IncludeOrder(unittest.TestCase):
    def test_this_tree_keeps_the_order(self):
        r = run()
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))

    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tarn-includes-"))
        self.addCleanup(shutil.rmtree, self.root)
        (self.root / "docs").mkdir()
        shutil.copy(SOURCE / "docs" / "design.md", self.root / "docs" / "design.md")
        for name in ORDER:
            (self.root / "src" / name).mkdir(parents=True)

    def write(self, rel, text):
        path = self.root / "src" / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def test_includes_that_keep_the_order_pass(self):
        self.write("change/plan.cpp", '#include "change/plan.hpp"\n#include "gitconfig/edit.hpp"\n'
                                      '#include "platform/fs.hpp"\n#include <string>\n')
        self.write("git/bind_test.cpp", '#include "temp_home.hpp"\n#include "git/bind.hpp"\n')
        self.write("cmd/git.cpp", '#include "backup/backup.hpp"\n#include "cli/command.hpp"\n')
        self.write("main.cpp", '#include "cmd/cmd.hpp"\n')
        r = run(self.root)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_each_break_of_the_order_fails_and_is_named(self):
        cases = [
            ("a lower module including a higher one",
             lambda: self.write("change/plan.cpp", '#include "platform/fs.hpp"\n#include "git/apply.hpp"\n'),
             "check-includes: src/change/plan.cpp:2: change includes git/apply.hpp, but git sits above change\n"),
            ("the lowest module including the highest, from a header, with spaces in the directive",
             lambda: self.write("platform/fs.hpp", '#pragma once\n  #  include "cmd/cmd.hpp"\n'),
             "check-includes: src/platform/fs.hpp:2: platform includes cmd/cmd.hpp, but cmd sits above platform\n"),
            ("a unit test of a lower module",
             lambda: self.write("sshconfig/edit_test.cpp", '#include "backup/restore.hpp"\n'),
             "check-includes: src/sshconfig/edit_test.cpp:1: sshconfig includes backup/restore.hpp, "
             "but backup sits above sshconfig\n"),
            ("a header reached through '..'",
             lambda: self.write("change/plan.cpp", '#include "../git/apply.hpp"\n'),
             "check-includes: src/change/plan.cpp:1: ../git/apply.hpp is not named from src/\n"),
            ("a header reached through '.'",
             lambda: self.write("change/plan.cpp", '#include "./git/apply.hpp"\n'),
             "check-includes: src/change/plan.cpp:1: ./git/apply.hpp is not named from src/\n"),
            ("angle brackets",
             lambda: self.write("change/plan.cpp", '#include <string>\n#include <git/apply.hpp>\n'),
             "check-includes: src/change/plan.cpp:2: change includes git/apply.hpp, but git sits above change\n"),
            ("a comment before the directive",
             lambda: self.write("change/plan.cpp", '/* old */ #include "git/apply.hpp"\n'),
             "check-includes: src/change/plan.cpp:1: change includes git/apply.hpp, but git sits above change\n"),
            ("a directive continued on the next line, after a comment of two lines",
             lambda: self.write("change/plan.cpp", '/* a\n b */\n#include \\\n  "git/apply.hpp"\n'),
             "check-includes: src/change/plan.cpp:3: change includes git/apply.hpp, but git sits above change\n"),
            ("a header named by a macro",
             lambda: self.write("change/plan.cpp", '#define H "git/apply.hpp"\n#include H\n'),
             "check-includes: src/change/plan.cpp:2: #include H does not name a file; name it in quotes\n"),
            ("a test-support header that includes a higher module",
             lambda: self.support("fake.hpp", '#include "inner.hpp"\n') or self.support(
                 "inner.hpp", '#include "vault/client.hpp"\n') or self.write(
                 "gitconfig/run_test.cpp", '#include "fake.hpp"\n'),
             "check-includes: src/gitconfig/run_test.cpp:1: gitconfig includes fake.hpp (through tests/support/fake.hpp), "
             "but vault sits above gitconfig\n"),
            ("an include in a comment is no include",
             lambda: self.write("change/plan.cpp", '// #include "git/apply.hpp"\n/*\n#include "cmd/cmd.hpp"\n*/\n'
                                                   '#include "gh/gh.hpp"\n'),
             "check-includes: src/change/plan.cpp:5: change includes gh/gh.hpp, but gh sits above change\n"),
            ("a comment opened inside a string is no comment",
             lambda: self.write("change/plan.cpp", 'const char* a = "/*";\n#include "git/apply.hpp"\n'
                                                   'const char* b = "*/";\n'),
             "check-includes: src/change/plan.cpp:2: change includes git/apply.hpp, but git sits above change\n"),
            ("the digraph of '#', and the directives that include as #include does",
             lambda: self.write("change/plan.cpp", '%:include "git/apply.hpp"\n#include_next "gh/gh.hpp"\n'
                                                   '#import "cmd/cmd.hpp"\n'),
             "check-includes: src/change/plan.cpp:1: change includes git/apply.hpp, but git sits above change\n"
             "check-includes: src/change/plan.cpp:2: change includes gh/gh.hpp, but gh sits above change\n"
             "check-includes: src/change/plan.cpp:3: change includes cmd/cmd.hpp, but cmd sits above change\n"),
            ("a backslash followed by blanks or a carriage return still continues the line",
             lambda: self.write("change/plan.cpp", '#inc\\ \nlude "git/apply.hpp"\n#inc\\\r\nlude "gh/gh.hpp"\r\n'),
             "check-includes: src/change/plan.cpp:1: change includes git/apply.hpp, but git sits above change\n"
             "check-includes: src/change/plan.cpp:3: change includes gh/gh.hpp, but gh sits above change\n"),
            ("a file included under another suffix",
             lambda: self.write("change/plan.inc", '#include "git/apply.hpp"\n'),
             "check-includes: src/change/plan.inc:1: change includes git/apply.hpp, but git sits above change\n"),
            ("a folder with no place in the order",
             lambda: self.write("extra/x.cpp", '#include "platform/fs.hpp"\n'),
             "check-includes: src/extra/ is not in the module order (scripts/check-includes.py)\n"),
            ("a module of the order that is gone",
             lambda: (self.root / "src" / "servers").rmdir(),
             "check-includes: servers is in the module order, but src/servers/ does not exist\n"),
        ]
        for label, plant, expected in cases:
            with self.subTest(label):
                self.fresh_tree()
                plant()
                r = run(self.root)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (1, "", expected))

    def support(self, name, text):
        path = self.root / "tests" / "support" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def fresh_tree(self):
        shutil.rmtree(self.root / "tests", ignore_errors=True)
        shutil.rmtree(self.root / "src")
        for name in ORDER:
            (self.root / "src" / name).mkdir(parents=True)

    def test_the_design_notes_list_the_same_order(self):
        notes = self.root / "docs" / "design.md"
        text = notes.read_text()
        first, second = f"`src/{ORDER[0]}/`", f"`src/{ORDER[1]}/`"
        self.assertIn(first, text)
        swapped = text.replace(first, "\0").replace(second, first).replace("\0", second)
        listed = [ORDER[1], ORDER[0]] + ORDER[2:]
        notes.write_text(swapped)
        r = run(self.root)
        self.assertEqual((r.returncode, r.stderr),
                         (1, f"check-includes: docs/design.md: the module order lists {', '.join(listed)}; "
                             f"it must be {', '.join(ORDER)}\n"))
        notes.write_text(text.replace("## Module order", "## Modules"))
        r = run(self.root)
        self.assertEqual((r.returncode, r.stderr), (1, "check-includes: docs/design.md: no '## Module order' list\n"))


if __name__ == "__main__":
    unittest.main()
