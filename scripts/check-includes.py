#!/usr/bin/env python3
"""Fails when a module under src/ includes a module above it.

The modules, lowest first. A file in src/<module>/ may include the headers of
its own module and of the modules before it, never of one after it, so the
include graph has no cycle and each module can be read, built and tested on
top of those below it alone. src/main.cpp sits above them all. A folder under
src/ that is not in the list fails the check too: a new module is given its
place here, and in the README's list, which must name the same order.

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

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
README_ITEM = re.compile(r"^\d+\.\s+`src/([A-Za-z0-9_]+)/`")
README_HEADING = "### Module order"


def readme_order(root):
    """The modules listed under the README's heading, in its order; None without the heading."""
    readme = root / "README.md"
    if not readme.is_file():
        return None
    listed, inside = [], False
    for line in readme.read_text(encoding="utf-8").splitlines():
        if line.strip() == README_HEADING:
            inside = True
            continue
        if inside:
            if line.startswith("#"):
                break
            m = README_ITEM.match(line)
            if m:
                listed.append(m.group(1))
    return listed if inside else None


def check(root):
    rank = {name: i for i, name in enumerate(ORDER)}
    src = root / "src"
    problems = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            problems.append(f"src/{folder.name}/ is not in the module order (scripts/check-includes.py)")
    for name in ORDER:
        if not (src / name).is_dir():
            problems.append(f"{name} is in the module order, but src/{name}/ does not exist")
    files = sorted(p for p in src.rglob("*") if p.suffix in (".cpp", ".hpp") and p.is_file())
    for path in files:
        rel = path.relative_to(src)
        module = rel.parts[0] if len(rel.parts) > 1 else None  # None: src/main.cpp, above every module
        if module is not None and module not in rank:
            continue  # reported above
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if ".." in pathlib.PurePosixPath(header).parts:
                problems.append(f"src/{rel}:{number}: {header} is reached through '..'; name it from src/")
                continue
            target = header.split("/")[0] if "/" in header else None
            if target not in rank:
                continue  # an unplaced module (reported above), or not a module of ours
            if module is not None and rank[target] > rank[module]:
                problems.append(f"src/{rel}:{number}: {module} includes {header}, but {target} sits above {module}")
    listed = readme_order(root)
    if listed is None:
        problems.append(f"README.md: no '{README_HEADING}' list")
    elif listed != ORDER:
        problems.append(f"README.md: the module order lists {', '.join(listed)}; "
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
