#!/usr/bin/env python3
"""Checks the Makefiles node-gyp writes on a Mac for a host's add-on that
includes voice_hook_modules.gypi: the drift test of the .gypi.

On a Mac node-gyp always builds with gyp's Makefile generator (`-f make`),
one architecture per run (target_arch from --arch). Here node-gyp itself runs
(`node-gyp configure`, the pinned npm install) with gyp's Mac flavour forced
by mac_flavour/sitecustomize.py, so gyp writes the Makefiles it would write on
a Mac; then `make -n` prints the compile and link lines those Makefiles run,
and they are checked:

- our three sources: exactly one -arch, the one asked for; our oldest macOS
  (cmake/ProductSettings.cmake) last; ARC off for the Objective-C++; C++20;
  our warnings; -Werror only when --halvo_werror=1 asked for it;
- the host's own sources (mac_host/: macOS 13.0, ARC, C++17): the same one
  -arch; 13.0 and no minimum of ours; -fobjc-arc and no -fno-objc-arc; no
  -Werror and none of our settings; our include folder and libuiohook's;
- the host's link: that -arch, 13.0, libuiohook and the frameworks.

usage: check_mac_makefiles.py <node-gyp> <nodedir> <settings> <sdk root>
<settings> holds the lines of `cmake -P cmake/PrintProductSettings.cmake`.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from check_xcode_settings import read_settings

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "mac_host")
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
MODULES_SOURCES = ("uiohook_worker.cpp", "focused_control_mac.mm", "focused_application_mac.mm")
HOST_SOURCES = ("addon.cpp", "host_view.mm")
HOST_MACOS = "13.0"
# What a static libuiohook needs besides ProductSettings' frameworks (uiohook_static.cmake).
UIOHOOK_FRAMEWORKS = {"Carbon", "ApplicationServices", "IOKit", "AppKit"}
MODULE_PRODUCTS = ("focus", "hook_worker")
# node-gyp's --arch and the -arch of clang it means.
ARCHITECTURES = {"x64": "x86_64", "arm64": "arm64"}

UIOHOOK_PC = """prefix={prefix}
includedir=${{prefix}}/include
libdir=${{prefix}}/lib
Name: uiohook
Description: libuiohook
Version: 1.2.0
Cflags: -I${{includedir}}
Libs: -L${{libdir}} -luiohook
"""


def option_values(arguments, option):
    return [arguments[index + 1] for index, argument in enumerate(arguments[:-1]) if argument == option]


def last_minimum(arguments):
    found = [argument.split("=", 1)[1] for argument in arguments if argument.startswith("-mmacosx-version-min=")]
    return found[-1] if found else None


def source_of(arguments):
    for argument in arguments:
        if argument.endswith((".cpp", ".cc", ".mm", ".c", ".m")) and not argument.startswith("-"):
            return os.path.basename(argument)
    return None


def dry_run(build):
    """The compile lines by source, and the link line of the host's add-on, as make would run them."""
    result = subprocess.run(["make", "-n", "-C", build, "V=1", "BUILDTYPE=Release", "CC=clang", "CXX=clang++"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"make -n failed:\n{result.stderr[-2000:]}")
    compiles, link = {}, None
    for line in result.stdout.splitlines():
        if not line.startswith(("clang ", "clang++ ")):
            continue
        arguments = shlex.split(line)
        if "-c" in arguments:
            compiles[source_of(arguments)] = arguments
        elif any(argument.endswith("host_addon.node") for argument in arguments):
            link = arguments
    return compiles, link


def configure(node_gyp, nodedir, sdk, arch, options, environment):
    """node-gyp configure in the fixture with gyp's Mac flavour; the gyp output."""
    shutil.rmtree(os.path.join(HOST, "build"), ignore_errors=True)
    environment = dict(environment, HALVO_GYP_MAC_FLAVOUR_SDK=sdk,
                       PYTHONPATH=os.pathsep.join(filter(None, [os.path.join(HERE, "mac_flavour"),
                                                                environment.get("PYTHONPATH")])))
    result = subprocess.run([node_gyp, "configure", f"--nodedir={nodedir}", f"--arch={arch}",
                             "--loglevel=warn"] + options,
                            cwd=HOST, capture_output=True, text=True, env=environment)
    if result.returncode != 0:
        raise RuntimeError(f"node-gyp configure failed:\n{result.stdout[-2000:]}{result.stderr[-2000:]}")
    if not os.path.exists(os.path.join(HOST, "build", "gyp-mac-tool")):
        raise RuntimeError("gyp did not write the Mac flavour's Makefiles (no gyp-mac-tool)")
    return result.stdout + result.stderr


def check_case(label, arch, werror, uiohook_prefix, output, compiles, link, settings):
    failures = []
    wanted_arch = ARCHITECTURES[arch]
    minimums = {settings[f"HALVO_APPLE_{product}_MACOS"][0] for product in MODULE_PRODUCTS}
    minimum = sorted(minimums)[0]
    if len(minimums) != 1:
        failures.append(f"the modules share one library but ProductSettings gives them minimums {sorted(minimums)}")
    warnings = [flag for flag in settings["HALVO_WARNING_FLAGS"] + settings["HALVO_APPLE_WARNING_FLAGS"]
                if flag != "-Werror"]
    ours = set(warnings) - {"-Wall"} | {"-Werror", "-fno-objc-arc", "-std=c++20", "-std=gnu++20",
                                         f"-mmacosx-version-min={minimum}"}
    frameworks = set(UIOHOOK_FRAMEWORKS)
    for product in MODULE_PRODUCTS:
        frameworks |= set(settings[f"HALVO_APPLE_{product}_FRAMEWORKS"])

    def fail(what):
        failures.append(f"{label}: {what}")

    for line in output.splitlines():
        if "Ignoring not yet implemented key" in line:
            fail(f"gyp says: {line.strip()}")
    for name in MODULES_SOURCES + HOST_SOURCES:
        arguments = compiles.get(name)
        if arguments is None:
            fail(f"{name}: no compile line in the Makefiles")
            continue
        if option_values(arguments, "-arch") != [wanted_arch]:
            fail(f"{name}: -arch {option_values(arguments, '-arch')}, wanted exactly [{wanted_arch!r}]")
        arc = [argument for argument in arguments if argument in ("-fobjc-arc", "-fno-objc-arc")]
        if name in MODULES_SOURCES:
            if last_minimum(arguments) != minimum:
                fail(f"{name}: built for macOS {last_minimum(arguments)}, wanted ours, {minimum}")
            if name.endswith(".mm") and (arc[-1:] != ["-fno-objc-arc"] or "-fobjc-arc" in arc):
                fail(f"{name}: ARC flags {arc}, wanted ARC off")
            if "-std=c++20" not in arguments:
                fail(f"{name}: not compiled as C++20")
            missing = [flag for flag in warnings if flag not in arguments]
            if missing:
                fail(f"{name}: without our warnings {missing}")
            if ("-Werror" in arguments) != werror:
                fail(f"{name}: -Werror {'missing' if werror else 'present'} with --halvo_werror={int(werror)}")
        else:
            if last_minimum(arguments) != HOST_MACOS or f"-mmacosx-version-min={minimum}" in arguments:
                fail(f"{name}: minimums {[a for a in arguments if a.startswith('-mmacosx')]}, wanted the host's "
                     f"{HOST_MACOS} alone")
            if name.endswith(".mm") and arc != ["-fobjc-arc"]:
                fail(f"{name}: ARC flags {arc}, wanted the host's -fobjc-arc alone")
            leaked = sorted(set(arguments) & ours)
            if leaked:
                fail(f"{name}: carries our {' '.join(leaked)}")
            includes = [argument[2:] for argument in arguments if argument.startswith("-I")]
            if not any(os.path.normpath(path).endswith("electron/native/voice-hook/src") for path in includes):
                fail(f"{name}: our include folder is not on its include path")
            if f"{uiohook_prefix}/include" not in includes:
                fail(f"{name}: {uiohook_prefix}/include (libuiohook) is not on its include path")
    if link is None:
        fail("no link line for host_addon.node")
    else:
        if option_values(link, "-arch") != [wanted_arch]:
            fail(f"link: -arch {option_values(link, '-arch')}, wanted exactly [{wanted_arch!r}]")
        if last_minimum(link) != HOST_MACOS:
            fail(f"link: for macOS {last_minimum(link)}, wanted the host's {HOST_MACOS}")
        linked = set(option_values(link, "-framework"))
        if linked != frameworks:
            fail(f"link: frameworks {sorted(linked)}, wanted {sorted(frameworks)}")
        if "-luiohook" not in link:
            fail("link: no -luiohook")
    return failures


def main(node_gyp, nodedir, settings_path, sdk):
    node_gyp = os.path.abspath(node_gyp)
    settings = read_settings(settings_path)
    scratch = tempfile.mkdtemp(prefix="halvo-mac-makefiles-")
    failures = []
    try:
        pkgconfig = os.path.join(scratch, "pkgconfig")
        os.makedirs(pkgconfig)
        with open(os.path.join(pkgconfig, "uiohook.pc"), "w") as stream:
            stream.write(UIOHOOK_PC.format(prefix="/opt/libuiohook-by-pkg-config"))
        # x64 with libuiohook named by prefix, our default warnings; arm64
        # through pkg-config, with warnings as errors as our CI asks.
        cases = [
            ("x64", False, "/opt/libuiohook-by-prefix", ["--halvo_uiohook_prefix=/opt/libuiohook-by-prefix"],
             dict(os.environ)),
            ("arm64", True, "/opt/libuiohook-by-pkg-config", ["--halvo_werror=1"],
             dict(os.environ, PKG_CONFIG_PATH=pkgconfig)),
        ]
        for arch, werror, prefix, options, environment in cases:
            label = f"--arch={arch}" + (" --halvo_werror=1" if werror else "")
            try:
                output = configure(node_gyp, nodedir, os.path.abspath(sdk), arch, options, environment)
                compiles, link = dry_run(os.path.join(HOST, "build"))
                found = check_case(label, arch, werror, prefix, output, compiles, link, settings)
            except (RuntimeError, OSError) as error:
                found = [f"{label}: {error}"]
            if not found:
                print(f"node-gyp's Makefiles on a Mac ({label}): our sources -arch {ARCHITECTURES[arch]} only, "
                      f"ARC off, macOS 12.0; the host's -arch {ARCHITECTURES[arch]}, ARC, macOS {HOST_MACOS}, "
                      "none of our settings")
            failures += found
    finally:
        shutil.rmtree(os.path.join(HOST, "build"), ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print(f"check_mac_makefiles: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(64)
    sys.exit(main(*sys.argv[1:]))
