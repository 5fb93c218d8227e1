"""Compiles product sources to Mach-O objects against an SDK root, the way
Apple's clang does on a Mac (libc++, manual reference counting, our warnings
as errors)."""

import concurrent.futures
import os
import subprocess

_LANGUAGE = {
    ".mm": ["-x", "objective-c++", "-std=c++20", "-fno-objc-arc"],
    ".cpp": ["-x", "c++", "-std=c++20"],
    ".m": ["-x", "objective-c", "-std=c17", "-fno-objc-arc"],
    ".c": ["-x", "c", "-std=c17"],
}


def command(clang, sdk, arch, macos, source, output, warnings, include_dirs=(), system_include_dirs=(), definitions=()):
    suffix = os.path.splitext(source)[1]
    flags = [clang, "-target", f"{arch}-apple-macos{macos}", "-isysroot", sdk, "-stdlib=libc++", "-O2"]
    flags += _LANGUAGE[suffix] + list(warnings) + ["-D" + definition for definition in definitions]
    flags += ["-I" + path for path in include_dirs]
    for path in system_include_dirs:
        flags += ["-isystem", path]
    return flags + ["-c", source, "-o", output]


def compile_all(jobs, commands):
    """Runs (label, argv) pairs; returns [(label, ok, diagnostics)] in order."""
    def run(item):
        label, argv = item
        result = subprocess.run(argv, capture_output=True, text=True)
        return label, result.returncode == 0, (result.stdout + result.stderr).strip()

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        return list(pool.map(run, commands))
