#!/usr/bin/env python3
"""test_symbols.py HEADER_DIR SHARED_LIBRARY STATIC_LIBRARY

Compares the names that the runtime's two libraries show an application's
linker (nm -D --defined-only of the shared library, nm -g --defined-only of
the static one) with the declarations of the public headers in HEADER_DIR:

  - every kavri_ function the headers declare is defined by both libraries
    under its plain (C) name;
  - every member function that a record of the headers declares without a
    body is defined by both;
  - nothing else is: no internal function or datum of the runtime, no
    template instance, no C++ name outside the public records;
  - the shared library's names carry the version KAVRI_1.

Prints each difference; exit status 1 on any.
"""
import pathlib
import re
import subprocess
import sys


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def matching_brace(text, start):
    """The index just past the brace that closes the one at 'start'."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
    raise ValueError("unbalanced braces")


def header_declarations(header_dir):
    """(C function names, {record: (members without a body, all members)})."""
    calls = set()
    records = {}
    for path in sorted(pathlib.Path(header_dir).glob("*.h")):
        text = strip_comments(path.read_text())
        # Records first; their bodies are taken out of the text.
        rest = []
        pos = 0
        for m in re.finditer(r"\b(?:struct|class)\s+([A-Z][A-Z0-9_]*)[^;{()]*\{", text):
            if m.start() < pos:
                continue
            end = matching_brace(text, m.end() - 1)
            rest.append(text[pos:m.start()])
            pos = end
            body = text[m.end():end - 1]
            declared, every = set(), set()
            # Top-level members only: an inline body counts as "has a body".
            i = 0
            while i < len(body):
                stmt_end = i
                depth = 0
                while stmt_end < len(body):
                    c = body[stmt_end]
                    if c == "{":
                        depth += 1
                    elif c == "}":
                        depth -= 1
                        if depth == 0:
                            stmt_end += 1
                            break
                    elif c == ";" and depth == 0:
                        stmt_end += 1
                        break
                    stmt_end += 1
                stmt = body[i:stmt_end]
                i = stmt_end
                f = re.search(r"(~?[A-Za-z_]\w*|operator\s*[^\s(]+)\s*\(", stmt.split("{")[0])
                if not f:
                    continue  # a data member
                name = re.sub(r"\s+", "", f.group(1))
                every.add(name)
                if "{" not in stmt and "= default" not in stmt and "= delete" not in stmt:
                    declared.add(name)
            records[m.group(1)] = (declared, every)
        rest.append(text[pos:])
        outside = "".join(rest)
        # Inline bodies of free functions call other calls; leave them out.
        outside = re.sub(r"\)\s*(?:noexcept\s*)?\{[^{}]*\}", ");", outside)
        calls.update(re.findall(r"\b(kavri_\w+)\s*\(", outside))
    return calls, records


def defined_names(args):
    """[(raw, demangled, type)] of 'nm' with 'args'."""
    def run(extra):
        out = subprocess.run(["nm", *args, *extra], check=True, capture_output=True, text=True)
        rows = []
        for line in out.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and len(parts[1]) == 1:
                rows.append((parts[2], parts[1]))
        return rows

    raw = run([])
    demangled = run(["-C"])
    assert len(raw) == len(demangled), "nm gave different lists"
    return [(r[0], d[0], r[1]) for r, d in zip(raw, demangled)]


def check_library(label, rows, calls, records, versioned):
    problems = []
    found_calls = set()
    found_members = set()
    for raw, demangled, kind in rows:
        if kind == "A":  # the version node
            continue
        name, _, version = raw.partition("@")
        shown = demangled.split("@")[0]
        if versioned and version.lstrip("@") != "KAVRI_1":
            problems.append(f"{label}: {shown} has version '{version}', not KAVRI_1")
        if not name.startswith("_Z"):
            if name in calls:
                found_calls.add(name)
            else:
                problems.append(f"{label}: exports {shown}, which no public header declares")
            continue
        m = re.match(r"([A-Z][A-Z0-9_]*)::(~?\w+|operator\S+?)\(", shown)
        if m and m.group(1) in records and m.group(2) in records[m.group(1)][1]:
            found_members.add((m.group(1), m.group(2)))
            continue
        problems.append(f"{label}: exports {shown}, which is not a public record's member")
    for c in sorted(calls - found_calls):
        problems.append(f"{label}: the call {c} is declared but not exported")
    for record, (declared, _) in sorted(records.items()):
        for member in sorted(declared):
            if (record, member) not in found_members:
                problems.append(f"{label}: {record}::{member} is declared but not exported")
    return problems


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    header_dir, shared, static = sys.argv[1:]
    calls, records = header_declarations(header_dir)
    if not calls or not records:
        sys.exit(f"no calls or records found in {header_dir}")
    problems = check_library("shared", defined_names(["-D", "--defined-only", shared]), calls,
                             records, versioned=True)
    problems += check_library("static", defined_names(["-g", "--defined-only", static]), calls,
                              records, versioned=False)
    for p in problems:
        print(p)
    n_members = sum(len(d) for d, _ in records.values())
    print(f"{len(calls)} calls and {n_members} record members declared; "
          f"{len(problems)} differences")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
