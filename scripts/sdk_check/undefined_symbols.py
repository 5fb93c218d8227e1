"""Where each undefined symbol of a product's objects would come from at link.

A product's objects first resolve each other. Every symbol left must be
exported by a framework the product links, by the C/C++ runtime, or by one of
the libraries the product is built with (libuv, libuiohook: the functions their
headers declare). Anything else is a link error waiting for a Mac, and is
reported by name.
"""

import fnmatch
import os
import re
import subprocess


# Runtime libraries and the SDK stubs that describe them where an SDK has them.
RUNTIME_STUBS = {
    "libSystem": "/usr/lib/libSystem.B.dylib",
    "libc++": "/usr/lib/libc++.1.dylib",
    "libobjc": "/usr/lib/libobjc.A.dylib",
}
_UNDEFINED_TYPES = {"U", "w", "v"}


def object_symbols(nm, path):
    """(defined, undefined) external symbols of one object file."""
    output = subprocess.run([nm, "-g", "-P", path], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in output.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        (undefined if fields[1] in _UNDEFINED_TYPES else defined).add(fields[0])
    return defined, undefined


def read_runtime_patterns(path):
    """library -> [patterns] from the runtime list."""
    patterns = {}
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 2:
                raise ValueError(f"{path}:{number}: expected '<library> <symbol>'")
            patterns.setdefault(fields[0], []).append(fields[1])
    return patterns


_DECLARATION = re.compile(r"\b(?:UV_EXTERN|UIOHOOK_API)\s+[^;{}()#]*?\b([A-Za-z_]\w*)\s*\(")


def declared_functions(header_paths):
    """Mach-O names of the functions a library's headers export (those marked
    with the library's export macro)."""
    names = set()
    for path in header_paths:
        with open(path, encoding="utf-8", errors="replace") as stream:
            text = stream.read()
        names.update("_" + name for name in _DECLARATION.findall(text))
    return names


class Provider:
    """One place a symbol can come from: a set of names or of globs."""

    def __init__(self, label, names=(), patterns=()):
        self.label = label
        self.names = set(names)
        self.patterns = list(patterns)

    def holds(self, symbol):
        if symbol in self.names:
            return True
        return any(fnmatch.fnmatchcase(symbol, pattern) for pattern in self.patterns)


def framework_providers(sdk, frameworks, target, macos):
    providers = []
    notes = []
    for name in frameworks:
        exports, missing = sdk.exports(sdk.framework(name), target, macos)
        notes.extend(f"{name} re-exports {install_name}, which this SDK root has no stub for" for install_name in missing)
        by_holder = {}
        for symbol, holder in exports.items():
            by_holder.setdefault(holder, set()).add(symbol)
        for holder, names in sorted(by_holder.items(), key=lambda item: item[0] != name):
            label = name if holder == name else f"{name} (re-exports {holder})"
            providers.append(Provider(label, names))
    return providers, notes


def runtime_providers(sdk, target, macos, patterns):
    """libSystem, libc++ and libobjc from the SDK's stubs where present, else
    from the runtime list; groups with no stub at all (compiler-rt) always
    from the list."""
    providers = []
    for label, install_name in RUNTIME_STUBS.items():
        library = sdk.library(install_name)
        if library is not None:
            exports, _ = sdk.exports(library, target, macos)
            providers.append(Provider(f"{label} (SDK stub)", exports))
        elif label in patterns:
            providers.append(Provider(f"{label} (runtime list)", patterns=patterns[label]))
    for label, globs in patterns.items():
        if label not in RUNTIME_STUBS:
            providers.append(Provider(f"{label} (runtime list)", patterns=globs))
    return providers


def resolve(objects_symbols, providers):
    """Returns (label -> sorted symbols, sorted unresolved symbols)."""
    defined = set()
    undefined = set()
    for own, needed in objects_symbols:
        defined |= own
        undefined |= needed
    resolved = {}
    unresolved = []
    for symbol in sorted(undefined - defined):
        for provider in providers:
            if provider.holds(symbol):
                resolved.setdefault(provider.label, []).append(symbol)
                break
        else:
            unresolved.append(symbol)
    return resolved, unresolved


def header_files(include_dir, names):
    """The named headers under include_dir plus every header in their own
    subfolder (uv.h and uv/*.h)."""
    paths = []
    for name in names:
        path = os.path.join(include_dir, name)
        if os.path.exists(path):
            paths.append(path)
        folder = os.path.join(include_dir, os.path.splitext(name)[0])
        if os.path.isdir(folder):
            paths.extend(sorted(os.path.join(folder, entry) for entry in os.listdir(folder) if entry.endswith(".h")))
    return paths
