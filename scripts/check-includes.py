#!/usr/bin/env python3
"""Checks that includes between the repository's folders point only downward.

Every quoted include ("swf/movie.h", or "name.h" beside the including file) is
resolved to a repository path; the most specific rule for the including file's
folder says which folders it may reach. Angle-bracket includes (the standard
library, system and package headers) are not checked. Prints every include
that breaks a rule and exits 1 when there is one.

    scripts/check-includes.py [repository root]
"""

import pathlib
import re
import sys

# Folder of the including file -> folders it may include from. The most
# specific (longest) folder wins; a folder may always include from itself
# except where a narrower rule below it says otherwise.
ALLOWED = {
    "swf": ["swf"],
    "platform": ["platform"],
    "platform/win32": ["platform", "swf"],
    "player": ["player", "platform", "swf"],
    "player/design": ["player/design", "platform"],
    "tools": ["tools", "swf"],
    "app": ["app", "player", "platform", "swf"],
}

# Folders no rule above may reach even through an allowed parent: the Win32
# realisation belongs to the program and its tests only.
FORBIDDEN_BELOW = {
    "platform": ["platform/win32"],
    "player": ["platform/win32"],
    "player/design": ["platform/win32"],
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inl"}
SKIPPED_TOP = {"build", ".git", "tests", "bench", "fuzz"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def under(path: str, folder: str) -> bool:
    return path == folder or path.startswith(folder + "/")


def rule_for(path: str):
    best = None
    for folder in ALLOWED:
        if under(path, folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = []
    checked = 0
    for file in sorted(root.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        rel = file.relative_to(root).as_posix()
        if rel.split("/", 1)[0] in SKIPPED_TOP:
            continue
        folder = rule_for(rel)
        if folder is None:
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            beside = (file.parent / name).resolve()
            if beside.is_file() and beside.is_relative_to(root.resolve()):
                target = beside.relative_to(root.resolve()).as_posix()
            else:
                target = pathlib.PurePosixPath(name).as_posix()
            checked += 1
            allowed = any(under(target, f) for f in ALLOWED[folder])
            if any(under(target, f) for f in FORBIDDEN_BELOW.get(folder, [])):
                allowed = False
            if not allowed:
                problems.append(f"{rel}:{number}: includes {target}; {folder}/ may include only "
                                f"{', '.join(f + '/' for f in ALLOWED[folder])}")
    for problem in problems:
        print(problem)
    print(f"{checked} includes checked, {len(problems)} against the layering", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
