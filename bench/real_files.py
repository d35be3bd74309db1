#!/usr/bin/env python3
"""bench/real_files.py - the benchmark's inputs taken from the machine
itself: files that every Debian system of this kind has, gathered by kind
of data, so that the archive programs are timed on real files and not only
on the generated corpus.

Each kind is one file, the concatenation of the system's files of that
kind in sorted path order up to a size cap (the same machine gives the same
bytes on every run):

  source      the .py files of the running Python's standard library, then
              the headers of /usr/include (source text)
  machine     the ELF executables and libraries of /usr/bin, /usr/sbin and
              /usr/lib (machine code)
  compressed  the .gz files of /usr/share/doc and /usr/share/man (data that
              is already compressed)
  random      bytes of a fixed-seed generator (incompressible)

and one flat directory of small files, "flat/", each 1 to 6 KB, cut at
fixed-seed places from the source and machine files: the outputs a job
leaves in one directory.

By hand: bench/real_files.py DIR [--cap-mib N] [--files N] writes them
into DIR and prints one line per kind.
"""

import argparse
import hashlib
import os
import random
import sys
import sysconfig

# (kind, what it is, where it comes from)
KINDS = (
    ("source", "source text", "Python standard library .py, /usr/include"),
    ("machine", "machine code", "ELF files of /usr/bin, /usr/sbin, /usr/lib"),
    ("compressed", "already-compressed data", ".gz files of /usr/share/doc and /usr/share/man"),
    ("random", "incompressible bytes", "a fixed-seed generator"),
)

# The full run's caps, in MiB, and the flat directory's file count.
FULL_CAPS = {"source": 32, "machine": 64, "compressed": 48, "random": 16}
FLAT_FILES = 2000
# Below this a kind is not worth a row (a system without the files).
MIN_BYTES = 1 << 20


def walk_sorted(root, keep):
    """Yields the regular files under 'root' (no links) for which keep(path)
    holds, in sorted path order."""
    for d, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            p = os.path.join(d, f)
            if os.path.islink(p) or not os.path.isfile(p):
                continue
            try:
                if keep(p):
                    yield p
            except OSError:
                continue


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def candidates(kind):
    """Yields the system's files of 'kind', in the order they are taken."""
    if kind == "source":
        stdlib = sysconfig.get_paths().get("stdlib", "")
        if stdlib:
            yield from walk_sorted(stdlib, lambda p: p.endswith(".py"))
        yield from walk_sorted("/usr/include", lambda p: p.endswith(".h"))
    elif kind == "machine":
        for root in ("/usr/bin", "/usr/sbin", "/usr/lib"):
            yield from walk_sorted(root, is_elf)
    elif kind == "compressed":
        for root in ("/usr/share/doc", "/usr/share/man"):
            yield from walk_sorted(root, lambda p: p.endswith(".gz"))
    else:
        raise ValueError(kind)


def gather(kind, path, cap):
    """Writes the kind's file at 'path', at most 'cap' bytes. Returns
    (bytes, number of source files)."""
    if kind == "random":
        rng = random.Random(20)
        with open(path, "wb") as o:
            left = cap
            while left > 0:
                n = min(left, 1 << 20)
                o.write(rng.randbytes(n))
                left -= n
        return cap, 0
    total, used = 0, 0
    with open(path, "wb") as o:
        for p in candidates(kind):
            try:
                with open(p, "rb") as f:
                    data = f.read(cap - total)
            except OSError:
                continue
            if not data:
                continue
            o.write(data)
            total += len(data)
            used += 1
            if total >= cap:
                break
    return total, used


def make_flat(dirpath, count, pieces_from):
    """'count' files of 1 to 6 KB in 'dirpath', cut from the files
    'pieces_from'. Returns their names."""
    os.makedirs(dirpath, exist_ok=True)
    blobs = []
    for p in pieces_from:
        with open(p, "rb") as f:
            blobs.append(f.read())
    blobs = [b for b in blobs if len(b) > 6144]
    rng = random.Random(21)
    names = []
    for i in range(count):
        n = rng.randint(1024, 6144)
        blob = blobs[i % len(blobs)]
        at = rng.randrange(0, len(blob) - n)
        name = "out_%04d.dat" % i
        with open(os.path.join(dirpath, name), "wb") as f:
            f.write(blob[at:at + n])
        names.append(name)
    return names


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def make_real_corpus(dirpath, cap_mib=None, flat_files=FLAT_FILES):
    """Writes every kind into 'dirpath' (each at most cap_mib MiB, or its
    full cap) and the flat directory. Returns a dict: kind -> {path, bytes,
    files, what, source, sha256} (kinds with too few bytes on this machine
    have path None and a reason), and "flat" -> {dir, names, bytes, sha256}."""
    os.makedirs(dirpath, exist_ok=True)
    out = {}
    for kind, what, source in KINDS:
        cap = (cap_mib if cap_mib else FULL_CAPS[kind]) << 20
        path = os.path.join(dirpath, kind + ".bin")
        size, used = gather(kind, path, cap)
        entry = {"path": path, "bytes": size, "files": used, "what": what, "source": source}
        if size < min(MIN_BYTES, cap):
            os.remove(path)
            entry["path"] = None
            entry["reason"] = "only %d bytes of %s on this machine" % (size, source)
        else:
            entry["sha256"] = sha256_of(path)
        out[kind] = entry
    pieces = [out[k]["path"] for k in ("source", "machine") if out[k]["path"]]
    flat = os.path.join(dirpath, "flat")
    if pieces:
        names = make_flat(flat, flat_files, pieces)
        h = hashlib.sha256()
        total = 0
        for n in names:
            with open(os.path.join(flat, n), "rb") as f:
                data = f.read()
            total += len(data)
            h.update(n.encode() + b"\0" + data)
        out["flat"] = {"dir": flat, "names": names, "bytes": total, "sha256": h.hexdigest()}
    else:
        out["flat"] = {"dir": None, "names": [], "reason": "no source or machine files"}
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("dir", help="where the files go")
    ap.add_argument("--cap-mib", type=int, help="size cap of every kind in MiB (default: "
                    + ", ".join("%s %d" % kv for kv in FULL_CAPS.items()) + ")")
    ap.add_argument("--files", type=int, default=FLAT_FILES,
                    help="files in the flat directory (default %d)" % FLAT_FILES)
    args = ap.parse_args()
    corpus = make_real_corpus(args.dir, args.cap_mib, args.files)
    for kind, _, _ in KINDS:
        e = corpus[kind]
        if e["path"] is None:
            print("%s\t-\t%s" % (kind, e["reason"]))
        else:
            print("%s\t%d\t%d files\t%s" % (kind, e["bytes"], e["files"], e["sha256"][:16]))
    f = corpus["flat"]
    print("flat\t%d\t%d files\t%s" % (f.get("bytes", 0), len(f["names"]), f.get("sha256", "-")[:16]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
