"""The manual pages made by the build say what the program's --help says:
every command that is not hidden, each with its flags and their texts, in
English and in Korean, and man(1) renders them without a warning."""
import os
import re
import shutil
import subprocess
import unittest

import harness

MAN_DIR = os.path.join(harness.BUILD_DIR, "man")
PAGES = {"en": os.path.join(MAN_DIR, "tarn.1"), "ko": os.path.join(MAN_DIR, "ko", "tarn.1")}
LANGS = {"en": "en_US.UTF-8", "ko": "ko_KR.UTF-8"}


def help_text(args, lang):
    env = dict(os.environ, LANG=lang, HOME="/nonexistent")
    r = subprocess.run([harness.TARN, *args, "--help"], capture_output=True, text=True, env=env,
                       stdin=subprocess.DEVNULL, timeout=30)
    if r.returncode != 0:
        raise AssertionError(f"tarn {' '.join(args)} --help: {r.returncode} {r.stderr}")
    return r.stdout


def section(text, title):
    """Lines of a help section ("Available Commands:", "Flags:") up to the next empty line."""
    lines = text.splitlines()
    if title not in lines:
        return []
    out = []
    for line in lines[lines.index(title) + 1:]:
        if not line.strip():
            break
        out.append(line)
    return out


def walk(lang):
    """{command path: [(flag words, usage text)]} for every command --help lists, from the root down."""
    found = {}

    def visit(path):
        text = help_text(path, lang)
        flags = []
        for line in section(text, "Flags:"):
            m = re.match(r"^\s+(-\w, )?--([\w-]+)( string| strings)?\s{3,}(.*)$", line)
            if m:
                flags.append((m.group(1), m.group(2), m.group(3), m.group(4)))
            elif flags:  # a usage text over several lines
                prev = flags[-1]
                flags[-1] = (prev[0], prev[1], prev[2], prev[3] + " " + line.strip())
        found[" ".join(path)] = flags
        for line in section(text, "Available Commands:"):
            visit(path + [line.split()[0]])

    visit([])
    return found


def render(page, lang):
    """The page as man(1) shows it, and what it said on stderr."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="1000", LANG=LANGS[lang])
    r = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], capture_output=True, text=True, env=env,
                       stdin=subprocess.DEVNULL, timeout=60)
    return r


def squash(text):
    return " ".join(text.split())


@unittest.skipUnless(shutil.which("man"), "man-db is not installed")
class ManualPage(unittest.TestCase):
    def check_page(self, lang):
        page = PAGES[lang]
        self.assertTrue(os.path.isfile(page), page)
        self.assertTrue(os.path.isfile(page + ".gz"), page + ".gz")
        r = render(page, lang)
        self.assertEqual(r.stderr, "", "man --warnings complained")
        self.assertEqual(r.returncode, 0)
        text = r.stdout
        tree = walk(LANGS[lang])
        self.assertIn("git profile set", tree)  # the walk reached the leaves

        # One subsection per command: its heading starts "tarn <path>" on a line of its own.
        headings = {squash(line) for line in text.splitlines() if line.startswith("   tarn ")}
        heading_paths = set()
        for h in headings:
            words = [w for w in h.split()[1:] if re.fullmatch(r"[a-z0-9][\w-]*", w) and w != "command"]
            heading_paths.add(" ".join(words))
        listed = {p for p in tree if p}
        # Every command of the help walk has a heading, and no heading names a command --help does not list
        # (hidden commands stay out).
        self.assertEqual(sorted(listed - heading_paths), [])
        self.assertEqual(sorted(heading_paths - listed), [])
        self.assertNotIn("__complete", text)

        flat = squash(text)
        for path, flags in tree.items():
            for short, name, kind, usage in flags:
                # --help of each command ("help for <name>") is described once, with the root's options.
                if path and name == "help":
                    continue
                with self.subTest(lang=lang, command=path, flag=name):
                    term = (short or "") + "--" + name + (kind or "")
                    self.assertTrue(squash(term) in flat, f"{term!r} missing from the page")
                    self.assertTrue(squash(usage) in flat, f"{usage!r} missing from the page")
        self.assertIn("-h, --help help for tarn", flat)
        self.assertIn("-v, --version version for tarn", flat)
        return text

    def test_english_page_lists_every_command_and_flag(self):
        text = self.check_page("en")
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "ENVIRONMENT", "FILES",
                        "EXIT STATUS", "SEE ALSO"):
            self.assertIn("\n" + heading + "\n", text)
        for word in ("VAULT_ADDR", "BAO_ADDR", "TARN_VAULT_CLIENT", "TARN_VAULT_PARALLEL", "LANG", "HOME", "TMPDIR",
                     "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                     "~/.tarn/config.yaml", "~/.ssh/config", "~/.ssh/tarn_PROFILE_PROVIDER",
                     "~/.ssh/vault-ssh-cert.pub", "vault(1)", "ssh(1)", "git(1)", "gh(1)", "kubectl(1)"):
            self.assertIn(word, text)
        # Help texts of the tree, as --help gives them.
        self.assertIn(squash(help_text(["git", "profile", "set"], "en_US.UTF-8").split("\n\n")[0]), squash(text))

    def test_korean_page_carries_the_korean_help_texts(self):
        text = self.check_page("ko")
        self.assertIn("환경 변수", text)
        korean_long = help_text(["ssh"], "ko_KR.UTF-8").split("\n\n")[0]
        self.assertRegex(korean_long, "[가-힣]")
        self.assertIn(squash(korean_long), squash(text))

    def test_every_json_form_and_example_is_a_command_of_the_tree(self):
        titles = {"en": ("JSON OUTPUT", "EXAMPLES", "SEE ALSO"), "ko": ("JSON 출력", "예", "관련 항목")}
        for lang, (json_title, examples_title, see_also) in titles.items():
            with self.subTest(lang=lang):
                r = render(PAGES[lang], lang)
                self.assertEqual(r.stderr, "")
                text = r.stdout
                json_part = text[text.index("\n" + json_title + "\n"):text.index("\n" + examples_title + "\n")]
                examples = text[text.index("\n" + examples_title + "\n"):text.index("\n" + see_also + "\n")]
                terms = lambda part: [line.strip() for line in part.splitlines()
                                      if line.startswith("       ") and not line.startswith("        ")
                                      and re.match(r"\s+(TARN_DEBUG=1 )?(tarn|ssh) ", line)]
                # Every command that takes --json has its form described, and no other.
                with_json = {path for path, flags in walk(LANGS[lang]).items() if any(f[1] == "json" for f in flags)}
                described = {" ".join(w for w in t.split()[1:-1] if not w.isupper() and not w.startswith("-"))
                             for t in terms(json_part)}
                self.assertIn("cert status", with_json)
                self.assertEqual(described, with_json)
                # Each example's tarn command line is one the parser takes.
                listed = terms(examples)
                self.assertGreaterEqual(len(listed), 5, examples)
                for line in listed:
                    words = line.replace("TARN_DEBUG=1 ", "").split()
                    if words[0] == "tarn":
                        help_text(words[1:], LANGS[lang])

    def test_roff_source_has_no_unescaped_request_or_minus(self):
        for lang, page in PAGES.items():
            with open(page, encoding="utf-8") as f:
                for n, line in enumerate(f, 1):
                    # Only known requests and macros start a line (.nf and .fi keep an example as written);
                    # text lines never start with a dot or quote.
                    if line.startswith((".", "'")):
                        self.assertRegex(line, r"^\.(\\\"|TH|SH|SS|PP|TP|br|RS|RE|B|BR|RI|nf|fi)( |$)", f"{lang}:{n}: {line}")
                    # Every hyphen-minus is escaped ("\\-"), so options print as ASCII minus signs.
                    if not line.startswith(".\\\""):
                        self.assertNotIn("-", line.replace("\\-", ""), f"{lang}:{n}: {line}")


if __name__ == "__main__":
    harness.main()
