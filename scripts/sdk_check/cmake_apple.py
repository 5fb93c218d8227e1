"""Configures the project as CMake would on a Mac (cross from Linux, against
the SDK root) and checks what it would compile and link: both architectures
by default, each product's own oldest macOS as the last minimum on its
command lines (even when the user sets a global one), and the helper linked
with exactly its frameworks.

Then two host projects, each with an ARC Objective-C++ source of its own, a
C++ source that includes our headers, macOS 13.0 and arm64 only: one adds this
repository with add_subdirectory, the other uses the HalvoVoice package that
`cmake --install` made of the Apple build. The hosts' compile lines must carry
none of our compile settings (warnings, -Werror, ARC off, our standard, our
oldest macOS), and their sources must compile with what passes on (include
folders, frameworks). The install may hold no object file: CMake's Xcode
generator, which cannot run here, refuses to install objects when
CMAKE_OSX_ARCHITECTURES names two architectures. A host's add_subdirectory
build gets no install rules of ours.

On Linux, clang targets Darwin through a toolchain file; pkg-config sees only
header folders of libuv and libuiohook, since there is nothing to link. Only
the modules' static libraries are built (compiled and archived); nothing is
linked, since the SDK copy has no libSystem stub, so an empty file stands in
for the helper when the install copies it.
"""

import json
import os
import platform
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import products as product_settings

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

TOOLCHAIN = """set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 23.2.0)
foreach(language C CXX OBJCXX)
  set(CMAKE_${{language}}_COMPILER_TARGET x86_64-apple-darwin)
endforeach()
set(CMAKE_C_COMPILER {clang})
set(CMAKE_CXX_COMPILER {clangxx})
set(CMAKE_OBJCXX_COMPILER {clangxx})
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_OBJCXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_AR {ar})
set(CMAKE_RANLIB {ranlib})
# Nothing links without libSystem's stub, so compiler checks stop at archives.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
"""

PC = "Name: {name}\nDescription: headers only\nVersion: {version}\nCflags: -I{include}\nLibs: -l{library}\n"

# A host's add-on: its own standard, ARC for its Objective-C++, macOS 13.0 and
# one architecture (as cmake-js builds per --arch); {use} brings our modules in.
HOST_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(host_addon LANGUAGES C CXX OBJCXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_OBJCXX_STANDARD 17)
{use}
add_library(host_addon MODULE addon.cpp host_view.mm)
target_compile_options(host_addon PRIVATE $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc>)
target_link_libraries(host_addon PRIVATE {modules})
"""
HOST_USES = {
    "add_subdirectory": ("add_subdirectory({repo} halvo EXCLUDE_FROM_ALL)",
                         "hook-worker focus-probe frontmost-probe"),
    "package": ("find_package(HalvoVoice REQUIRED)",
                "HalvoVoice::hook-worker HalvoVoice::focus-probe HalvoVoice::frontmost-probe"),
}
HOST_ADDON = """#include "focused_application_mac.h"
#include "focused_control_mac.h"
#include "uiohook_worker.h"

static void forward(uiohook_event*) {}

extern "C" int host_addon_poll(void) {
  return halvo_focused_control_is_noneditable() ? 0 : static_cast<int>(halvo_frontmost_application_pid()) +
         uiohook_worker_start(forward);
}
"""
# ARC only: a __weak reference and no retain/release, which manual reference
# counting would reject or leak.
HOST_VIEW = """#import <Foundation/Foundation.h>
#if !__has_feature(objc_arc)
#error "the host's own Objective-C++ is built with ARC"
#endif

extern "C" NSUInteger host_view_length(NSString* text) {
  __weak NSString* seen = text;
  NSMutableArray* words = [[NSMutableArray alloc] init];
  [words addObject:seen];
  return [words count];
}
"""
# The helper's switch for its responsible-app lookup: a definition on the
# helper's own sources only, 1 unless the build turns it off.
LOOKUP_SWITCH = "HALVO_RESPONSIBLE_APP_LOOKUP"

HOST_SETTINGS = ["-DCMAKE_OSX_DEPLOYMENT_TARGET=13.0", "-DCMAKE_OSX_ARCHITECTURES=arm64"]
HOST_SOURCES = ("addon.cpp", "host_view.mm")


def cmake_environment(scratch, libuv_include, uiohook_include):
    """pkg-config sees header-only modules of libuv and libuiohook."""
    pc_dir = os.path.join(scratch, "pkgconfig")
    if not os.path.isdir(pc_dir):
        os.makedirs(pc_dir)
        # uv.h and uv/ alone: a system folder such as /usr/include is one the
        # compiler drops as implicit, and must not reach the SDK build anyway.
        uv_folder = os.path.join(scratch, "include-uv")
        os.makedirs(uv_folder)
        for entry in ("uv.h", "uv"):
            if os.path.exists(os.path.join(libuv_include, entry)):
                os.symlink(os.path.join(libuv_include, entry), os.path.join(uv_folder, entry))
        libuv_include = uv_folder
        with open(os.path.join(pc_dir, "libuv.pc"), "w") as stream:
            stream.write(PC.format(name="libuv", version="1.44", include=libuv_include, library="uv"))
        with open(os.path.join(pc_dir, "uiohook.pc"), "w") as stream:
            stream.write(PC.format(name="uiohook", version="1.2.0", include=uiohook_include, library="uiohook"))
    return dict(os.environ, PKG_CONFIG_LIBDIR=pc_dir, PKG_CONFIG_PATH="")


def run(argv, environment, what):
    result = subprocess.run(argv, capture_output=True, text=True, env=environment)
    if result.returncode != 0:
        raise RuntimeError(f"{what} failed:\n" + result.stdout[-3000:] + result.stderr[-3000:])
    return result.stdout


def configure_tree(scratch, source, build, sdk, libuv_include, uiohook_include, extra):
    argv = ["cmake", "-S", source, "-B", build, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
            f"-DCMAKE_OSX_SYSROOT={sdk}"] + extra
    if platform.system() != "Darwin":
        toolchain = os.path.join(scratch, "darwin.cmake")
        if not os.path.exists(toolchain):
            with open(toolchain, "w") as stream:
                stream.write(TOOLCHAIN.format(clang=shutil.which("clang"), clangxx=shutil.which("clang++"),
                                              ar=shutil.which("llvm-ar"), ranlib=shutil.which("llvm-ranlib")))
        argv.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
    run(argv, cmake_environment(scratch, libuv_include, uiohook_include), f"configure of {source}")
    return build


def configure(scratch, sdk, libuv_include, uiohook_include, extra):
    return configure_tree(scratch, REPO, os.path.join(scratch, "build"), sdk, libuv_include, uiohook_include,
                          ["-DHALVO_TESTS=OFF", "-DHALVO_BENCHMARKS=OFF"] + extra)


def last_minimum(arguments):
    found = [argument.split("=", 1)[1] for argument in arguments if argument.startswith("-mmacosx-version-min=")]
    return found[-1] if found else None


def architectures(arguments):
    return [arguments[index + 1] for index, argument in enumerate(arguments[:-1]) if argument == "-arch"]


def compile_commands(build):
    with open(os.path.join(build, "compile_commands.json")) as stream:
        return {os.path.realpath(entry["file"]): (shlex.split(entry["command"]), entry["directory"])
                for entry in json.load(stream)}


def check_build(build, products, expected_architectures):
    problems = []
    commands = {path: arguments for path, (arguments, _) in compile_commands(build).items()}
    for product in products.values():
        for source in product.sources:
            arguments = commands.get(os.path.realpath(source))
            name = os.path.relpath(source, REPO)
            if arguments is None:
                problems.append(f"{name}: CMake does not compile it")
                continue
            if last_minimum(arguments) != product.macos:
                problems.append(f"{name}: built for macOS {last_minimum(arguments)}, not {product.macos}")
            if architectures(arguments) != expected_architectures:
                problems.append(f"{name}: architectures {architectures(arguments)}, not {expected_architectures}")
            switch = [argument for argument in arguments if argument.startswith(f"-D{LOOKUP_SWITCH}")]
            wanted = [f"-D{LOOKUP_SWITCH}=1"] if product.name == "helper" else []
            if switch != wanted:
                problems.append(f"{name}: compiled with {switch or 'no'} {LOOKUP_SWITCH} definition, not {wanted or 'none'}")
    link = os.path.join(build, "electron/native/voice-media/CMakeFiles/halvo-voice-media.dir/link.txt")
    with open(link) as stream:
        arguments = shlex.split(stream.read())
    linked = [arguments[index + 1] for index, argument in enumerate(arguments[:-1]) if argument == "-framework"]
    if sorted(set(linked)) != sorted(products["helper"].frameworks):
        problems.append(f"halvo-voice-media links {linked}, not {products['helper'].frameworks}")
    if last_minimum(arguments) != products["helper"].macos:
        problems.append(f"halvo-voice-media links for macOS {last_minimum(arguments)}")
    return problems


def our_flags(settings, products):
    """Compile settings of ours that must never reach a host's sources."""
    flags = set(settings["HALVO_WARNING_FLAGS"] + settings["HALVO_APPLE_WARNING_FLAGS"])
    flags |= {"-fno-objc-arc", "-std=c++20", "-std=gnu++20", f"-D{LOOKUP_SWITCH}=1", f"-D{LOOKUP_SWITCH}=0"}
    flags |= {f"-mmacosx-version-min={product.macos}" for product in products.values()}
    return flags


def check_host(host, settings, products, label, scratch):
    """The host's own sources: its settings only, and they compile with what passes on."""
    problems = []
    commands = compile_commands(host)
    forbidden = our_flags(settings, products)
    for name in HOST_SOURCES:
        source = os.path.realpath(os.path.join(host, "..", "host-source", name))
        entry = commands.get(source)
        if entry is None:
            problems.append(f"{label}: {name} is not compiled")
            continue
        arguments, directory = entry
        leaked = sorted(set(arguments) & forbidden)
        if leaked:
            problems.append(f"{label}: {name} is compiled with our {' '.join(leaked)}")
        if last_minimum(arguments) != "13.0":
            problems.append(f"{label}: {name} is built for macOS {last_minimum(arguments)}, not the host's 13.0")
        if architectures(arguments) != ["arm64"]:
            problems.append(f"{label}: {name} architectures {architectures(arguments)}, not the host's arm64")
        if name.endswith(".mm"):
            arc = [argument for argument in arguments if argument in ("-fobjc-arc", "-fno-objc-arc")]
            if arc[-1:] != ["-fobjc-arc"]:
                problems.append(f"{label}: {name} is not compiled with ARC (its ARC flags: {arc})")
        # Compile it, output redirected to scratch: our headers and the
        # frameworks must be found through the usage requirements alone.
        output = os.path.join(scratch, f"{label.replace(' ', '-')}-{name}.o")
        compile_argv = list(arguments)
        compile_argv[compile_argv.index("-o") + 1] = output
        result = subprocess.run(compile_argv, cwd=directory, capture_output=True, text=True)
        if result.returncode != 0:
            problems.append(f"{label}: {name} does not compile:\n{result.stderr[-2000:]}")
    return problems


def check_our_modules_in_host(host, products, label):
    """Inside a host's build our sources keep our settings, for the host's architecture."""
    problems = []
    commands = compile_commands(host)
    for name in ("focus", "hook_worker"):
        for source in products[name].sources:
            entry = commands.get(os.path.realpath(source))
            relative = os.path.relpath(source, REPO)
            if entry is None:
                problems.append(f"{label}: {relative} is not compiled")
                continue
            arguments = entry[0]
            if last_minimum(arguments) != products[name].macos:
                problems.append(f"{label}: {relative} built for macOS {last_minimum(arguments)}, not {products[name].macos}")
            if architectures(arguments) != ["arm64"]:
                problems.append(f"{label}: {relative} architectures {architectures(arguments)}, not the host's arm64")
            if "-Werror" in arguments:
                problems.append(f"{label}: {relative} has -Werror in a host's build")
            if source.endswith(".mm") and "-fno-objc-arc" not in arguments:
                problems.append(f"{label}: {relative} is not built with manual reference counting")
    return problems


def write_host(scratch, use, environment_label):
    source = os.path.join(scratch, "host-source")
    os.makedirs(source, exist_ok=True)
    line, modules = HOST_USES[use]
    with open(os.path.join(source, "CMakeLists.txt"), "w") as stream:
        stream.write(HOST_PROJECT.format(use=line.format(repo=REPO), modules=modules))
    with open(os.path.join(source, "addon.cpp"), "w") as stream:
        stream.write(HOST_ADDON)
    with open(os.path.join(source, "host_view.mm"), "w") as stream:
        stream.write(HOST_VIEW)
    return source


def installed(output):
    return [line.split(":", 1)[1].strip() for line in output.splitlines()
            if line.startswith("-- Installing:") or line.startswith("-- Up-to-date:")]


def host_through_add_subdirectory(sdk, libuv_include, uiohook_include, settings, products):
    label = "host with add_subdirectory"
    scratch = tempfile.mkdtemp(prefix="halvo-cmake-apple-host-")
    try:
        source = write_host(scratch, "add_subdirectory", label)
        host = configure_tree(scratch, source, os.path.join(scratch, "host"), sdk, libuv_include,
                              uiohook_include, HOST_SETTINGS)
        problems = check_host(host, settings, products, label, scratch)
        problems += check_our_modules_in_host(host, products, label)
        # The host has no install rules of its own, and gets none of ours:
        # neither in the install script of our folder in its build (which
        # CMake runs when a host adds us without EXCLUDE_FROM_ALL), nor in
        # what `cmake --install` does.
        with open(os.path.join(host, "halvo", "cmake_install.cmake")) as stream:
            rules = [line.strip() for line in stream if line.strip().startswith("file(INSTALL")]
        if rules:
            problems.append(f"{label}: our folder in the host's build has install rules: {rules[0][:200]}")
        output = run(["cmake", "--install", host, "--prefix", os.path.join(scratch, "prefix")],
                     dict(os.environ), f"{label}: cmake --install")
        if installed(output):
            problems.append(f"{label}: cmake --install installs files of ours: {installed(output)[:3]}")
    except (RuntimeError, OSError) as error:
        problems = [f"{label}: {error}"]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return problems


def host_through_package(sdk, libuv_include, uiohook_include, settings, products):
    label = "host with the installed package"
    scratch = tempfile.mkdtemp(prefix="halvo-cmake-apple-package-")
    try:
        # One architecture: clang builds a universal object by calling lipo,
        # which Linux lacks. What gets installed does not depend on it.
        build = configure(scratch, sdk, libuv_include, uiohook_include, ["-DCMAKE_OSX_ARCHITECTURES=arm64"])
        environment = cmake_environment(scratch, libuv_include, uiohook_include)
        run(["cmake", "--build", build, "-j", "2", "--target", "hook-worker", "focus-probe", "frontmost-probe"],
            environment, "building the modules' libraries")
        # The helper cannot be linked here; an empty file stands in for it.
        helper = os.path.join(build, "electron/native/voice-media/halvo-voice-media")
        open(helper, "w").close()
        prefix = os.path.join(scratch, "prefix")
        output = run(["cmake", "--install", build, "--prefix", prefix], environment, "cmake --install")
        files = installed(output)
        problems = []
        objects = [path for path in files if path.endswith(".o")]
        if objects:
            problems.append(f"{label}: cmake --install installs object files: "
                            + ", ".join(os.path.relpath(path, prefix) for path in objects))
        for module in ("hook-worker", "focus-probe", "frontmost-probe"):
            library = os.path.join(prefix, "lib", "halvo-voice", f"lib{module}.a")
            if library not in files:
                problems.append(f"{label}: cmake --install does not install lib/halvo-voice/lib{module}.a")
        source = write_host(scratch, "package", label)
        host = configure_tree(scratch, source, os.path.join(scratch, "host"), sdk, libuv_include,
                              uiohook_include, HOST_SETTINGS + [f"-DCMAKE_PREFIX_PATH={prefix}"])
        problems += check_host(host, settings, products, label, scratch)
        print(f"CMake on Apple (cmake --install): {len(files)} files, "
              f"{len([path for path in files if path.endswith('.a')])} static libraries, {len(objects)} object files")
    except (RuntimeError, OSError) as error:
        problems = [f"{label}: {error}"]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return problems


def main(argv):
    sdk, libuv_include, uiohook_include = (os.path.abspath(path) for path in argv[:3])
    settings = product_settings.read_settings(REPO)
    products, problems = product_settings.find_products(REPO, settings)
    cases = [
        ("defaults", [], settings["HALVO_APPLE_DEFAULT_ARCHITECTURES"]),
        # A host's own global minimum and a single architecture: each product keeps its minimum.
        ("CMAKE_OSX_DEPLOYMENT_TARGET=11.0, arm64 only",
         ["-DCMAKE_OSX_DEPLOYMENT_TARGET=11.0", "-DCMAKE_OSX_ARCHITECTURES=arm64"], ["arm64"]),
    ]
    for label, extra, expected in cases:
        scratch = tempfile.mkdtemp(prefix="halvo-cmake-apple-")
        try:
            build = configure(scratch, sdk, libuv_include, uiohook_include, extra)
            found = check_build(build, products, expected)
        except (RuntimeError, OSError) as error:
            found = [str(error)]
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        print(f"CMake on Apple ({label}): " + ("FAIL" if found else f"{', '.join(expected)}; "
              + "; ".join(f"{p.name} macOS {p.macos}" for p in products.values()) + "; helper links "
              + ", ".join(products["helper"].frameworks)))
        problems += found
    for label, check in (("a host's project with add_subdirectory, macOS 13.0, arm64, ARC",
                          host_through_add_subdirectory),
                         ("a host's project with the installed HalvoVoice package, macOS 13.0, arm64, ARC",
                          host_through_package)):
        found = check(sdk, libuv_include, uiohook_include, settings, products)
        print(f"CMake on Apple ({label}): " + ("FAIL" if found else
              "none of our settings on the host's sources, which compile; our modules keep theirs"
              if check is host_through_add_subdirectory else
              "none of our settings on the host's sources, which compile; no object file installed"))
        problems += found
    for problem in problems:
        print(f"FAIL {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
