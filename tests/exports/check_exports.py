#!/usr/bin/env python3
"""Checks that a shared library exports exactly the symbols listed for it.

Usage: check_exports.py LIB.so EXPECTED_DIR

EXPECTED_DIR holds *.txt files, one exported symbol a line (C names plain, C++ names in
their mangled form; '#' starts a comment). The library's defined dynamic symbols must be
that set: nothing missing, nothing more. Weak template instantiations of the C++ standard
library that the compiler emits with default visibility are tolerated; any other extra
symbol (a dependency's, an internal helper's) is a failure.
"""
import glob
import os
import subprocess
import sys

IGNORED = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True,
                         text=True, check=True).stdout.splitlines()
    return dict(zip(names, out))


def std_weak(dem):
    for prefix in ("std::", "void std::", "__gnu_cxx::", "typeinfo for std::",
                   "typeinfo name for std::", "vtable for std::", "VTT for std::",
                   "guard variable for std::", "operator new", "operator delete"):
        if dem.startswith(prefix):
            return True
    # instantiated std templates print their return type first
    return " std::" in dem.split("(")[0] and not dem.split("(")[0].startswith("TOVANIC")


def main():
    lib, expected_dir = sys.argv[1], sys.argv[2]
    expected = set()
    for path in sorted(glob.glob(os.path.join(expected_dir, "*.txt"))):
        with open(path) as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    expected.add(line)
    nm = subprocess.run(["nm", "-D", "--defined-only", lib], capture_output=True, text=True,
                        check=True).stdout
    strong, weak = set(), set()
    for line in nm.splitlines():
        parts = line.split()
        if len(parts) < 3:
            continue
        kind, name = parts[1], parts[2]
        name = name.split("@")[0]
        if name in IGNORED or name.startswith(("__asan", "__ubsan", "__sanitizer", "__odr_asan")):
            continue
        (weak if kind in "WVu" else strong).add(name)
    dem = demangle(sorted(weak - expected))
    stray_weak = {n for n, d in dem.items() if not std_weak(d)}
    exported = strong | (weak & expected)
    missing = sorted(expected - exported)
    extra = sorted((strong - expected) | stray_weak)
    if missing or extra:
        d = demangle(missing + extra)
        for n in missing:
            print(f"missing export: {n}  ({d.get(n, n)})")
        for n in extra:
            print(f"unexpected export: {n}  ({d.get(n, n)})")
        print(f"{os.path.basename(lib)}: {len(missing)} missing, {len(extra)} unexpected")
        return 1
    print(f"{os.path.basename(lib)}: {len(exported)} exports as listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
