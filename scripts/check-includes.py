#!/usr/bin/env python3
"""Fails when a module under src/ includes a module above it.

The modules, lowest first. A file in src/<module>/ may include the headers of
its own module and of the modules before it, never of one after it, so the
include graph has no cycle and each module can be read, built and tested on
top of those below it alone. src/main.cpp sits above them all. A folder under
src/ that is not in the list fails the check too: a new module is given its
place here, and in the list of docs/design.md, which must name the same order.

Directives are read as the preprocessor reads them (comments blanked, lines
ending in a backslash joined, strings left whole), #include, #include_next
and #import, written with "#" or "%:", quoted or angled alike, in every file
under src/ whatever its suffix; a header named by a
macro, or through "." or "..", is refused. A test-support header
(tests/support/) counts as the modules it includes.

    scripts/check-includes.py [root]      root: the source tree (default: this one)
"""
import pathlib
import re
import sys

ORDER = [
    "platform",   # errors, processes, files, signals, text, terminal, HTTP, local paths
    "constants",  # build-time settings
    "i18n",       # the message catalogue in English and Korean
    "health",     # what a check of the setup finds
    "cli",        # the command tree, flags, help, completion
    "man",        # the manual page
    "config",     # ~/.tarn/config.yaml
    "sshconfig",  # reading and editing OpenSSH configuration
    "gitconfig",  # reading and writing git configuration through git
    "vault",      # the Vault client program
    "change",     # planned file and identity changes, dry runs and undo
    "ssh",        # keys, certificates, tarn ssh
    "git",        # profiles, bindings, sync
    "gh",         # GitHub CLI accounts
    "backup",     # backup and restore
    "servers",    # installing the server list
    "update",     # self-update
    "cmd",        # one file per top-level command
]

# An include directive, after comments are blanked and continued lines joined:
# "quoted" or <angled>, or anything else (a macro), which is refused.
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(?:include|include_next|import)\b\s*(.*)$")
NAMED = re.compile(r'^(?:"([^"]*)"|<([^>]*)>)')
# A string or character literal is matched too, so that a "/*" inside one
# opens no comment; literals are kept as they are.
COMMENT = re.compile(r"\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'|//[^\n]*|/\*.*?\*/", re.S)
DOC_ITEM = re.compile(r"^\d+\.\s+`src/([A-Za-z0-9_]+)/`")
DOC = "docs/design.md"
DOC_HEADING = "## Module order"


def documented_order(root):
    """The modules listed under the design notes' heading, in its order; None without the heading."""
    doc = root / DOC
    if not doc.is_file():
        return None
    listed, inside = [], False
    for line in doc.read_text(encoding="utf-8").splitlines():
        if line.strip() == DOC_HEADING:
            inside = True
            continue
        if inside:
            if line.startswith("#"):
                break
            m = DOC_ITEM.match(line)
            if m:
                listed.append(m.group(1))
    return listed if inside else None


def directives(text):
    """(line number, what follows #include) for each include directive of a
    source's text, read as the preprocessor reads it: comments blanked (their
    line breaks kept), lines ending in a backslash joined to the next."""
    def blank(m):
        found = m.group(0)
        if found[0] in "\"'":
            return found
        return " " if "\n" not in found else "\n" * found.count("\n")

    text = COMMENT.sub(blank, text)
    joined, start = "", 0
    for i, line in enumerate(text.split("\n"), 1):
        if not joined:
            start = i
        # The compiler joins a line ending in a backslash even when blanks or
        # a carriage return follow it.
        bare = line.rstrip(" \t\r")
        if bare.endswith("\\"):
            joined += bare[:-1]
            continue
        joined += line
        m = DIRECTIVE.match(joined)
        if m:
            yield start, m.group(1).strip()
        joined = ""


def support_modules(root, name, known, seen=frozenset()):
    """The modules a test-support header (tests/support/<name>) includes,
    through the support headers it includes in turn; each header is read
    once, its answer kept in `known`."""
    if name in known:
        return known[name]
    path = root / "tests" / "support" / name
    if name in seen or not path.is_file():
        return set()
    modules = set()
    for _, rest in directives(path.read_text(encoding="utf-8", errors="replace")):
        m = NAMED.match(rest)
        header = (m.group(1) or m.group(2)) if m else ""
        if "/" in header:
            modules.add(header.split("/")[0])
        elif header:
            modules |= support_modules(root, header, known, seen | {name})
    known[name] = modules
    return modules


def check(root):
    rank = {name: i for i, name in enumerate(ORDER)}
    src = root / "src"
    problems = []
    support = {}  # test-support header -> the modules it includes
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            problems.append(f"src/{folder.name}/ is not in the module order (scripts/check-includes.py)")
    for name in ORDER:
        if not (src / name).is_dir():
            problems.append(f"{name} is in the module order, but src/{name}/ does not exist")
    # Every file: one included under another name (.inc, .h, a template
    # filled in by the build) is read as well.
    files = sorted(p for p in src.rglob("*") if p.is_file())
    for path in files:
        rel = path.relative_to(src)
        module = rel.parts[0] if len(rel.parts) > 1 else None  # None: src/main.cpp, above every module
        if module is not None and module not in rank:
            continue  # reported above
        for number, rest in directives(path.read_text(encoding="utf-8", errors="replace")):
            m = NAMED.match(rest)
            if not m:
                problems.append(f"src/{rel}:{number}: #include {rest} does not name a file; name it in quotes")
                continue
            header = m.group(1) if m.group(1) is not None else m.group(2)
            parts = header.split("/")
            if header.startswith("/") or any(part in (".", "..", "") for part in parts):
                problems.append(f"src/{rel}:{number}: {header} is not named from src/")
                continue
            if "/" in header:
                targets = {parts[0]}
            else:  # a header beside the file, or a test-support one and what it includes
                targets = support_modules(root, header, support)
            for target in sorted(targets):
                if target not in rank:
                    continue  # an unplaced module (reported above), or not a module of ours
                if module is not None and rank[target] > rank[module]:
                    via = "" if "/" in header else f" (through tests/support/{header})"
                    problems.append(
                        f"src/{rel}:{number}: {module} includes {header}{via}, but {target} sits above {module}")
    listed = documented_order(root)
    if listed is None:
        problems.append(f"{DOC}: no '{DOC_HEADING}' list")
    elif listed != ORDER:
        problems.append(f"{DOC}: the module order lists {', '.join(listed)}; "
                        f"it must be {', '.join(ORDER)}")
    return problems


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    if not (root / "src").is_dir():
        print(f"check-includes: {root}/src: no such directory", file=sys.stderr)
        return 2
    problems = check(root)
    for problem in problems:
        print(f"check-includes: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
