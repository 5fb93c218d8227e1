"""Configures the project as CMake would on a Mac (cross from Linux, against
the SDK root) and checks what it would compile and link: both architectures
by default, each product's own oldest macOS as the last minimum on its
command lines (even when the user sets a global one), and the helper linked
with exactly its frameworks. Nothing is built.

On Linux, clang targets Darwin through a toolchain file; pkg-config sees only
header folders of libuv and libuiohook, since there is nothing to link.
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


def configure(scratch, sdk, libuv_include, uiohook_include, extra):
    build = os.path.join(scratch, "build")
    pc_dir = os.path.join(scratch, "pkgconfig")
    os.makedirs(pc_dir)
    with open(os.path.join(pc_dir, "libuv.pc"), "w") as stream:
        stream.write(PC.format(name="libuv", version="1.44", include=libuv_include, library="uv"))
    with open(os.path.join(pc_dir, "uiohook.pc"), "w") as stream:
        stream.write(PC.format(name="uiohook", version="1.2.0", include=uiohook_include, library="uiohook"))
    argv = ["cmake", "-S", REPO, "-B", build, "-DHALVO_TESTS=OFF", "-DHALVO_BENCHMARKS=OFF",
            "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", f"-DCMAKE_OSX_SYSROOT={sdk}"] + extra
    if platform.system() != "Darwin":
        toolchain = os.path.join(scratch, "darwin.cmake")
        with open(toolchain, "w") as stream:
            stream.write(TOOLCHAIN.format(clang=shutil.which("clang"), clangxx=shutil.which("clang++"),
                                          ar=shutil.which("llvm-ar"), ranlib=shutil.which("llvm-ranlib")))
        argv.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
    environment = dict(os.environ, PKG_CONFIG_LIBDIR=pc_dir, PKG_CONFIG_PATH="")
    result = subprocess.run(argv, capture_output=True, text=True, env=environment)
    if result.returncode != 0:
        raise RuntimeError("configure failed:\n" + result.stdout[-3000:] + result.stderr[-3000:])
    return build


def last_minimum(arguments):
    found = [argument.split("=", 1)[1] for argument in arguments if argument.startswith("-mmacosx-version-min=")]
    return found[-1] if found else None


def architectures(arguments):
    return [arguments[index + 1] for index, argument in enumerate(arguments[:-1]) if argument == "-arch"]


def check_build(build, products, expected_architectures):
    problems = []
    with open(os.path.join(build, "compile_commands.json")) as stream:
        commands = {os.path.realpath(entry["file"]): shlex.split(entry["command"]) for entry in json.load(stream)}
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
    link = os.path.join(build, "electron/native/voice-media/CMakeFiles/halvo-voice-media.dir/link.txt")
    with open(link) as stream:
        arguments = shlex.split(stream.read())
    linked = [arguments[index + 1] for index, argument in enumerate(arguments[:-1]) if argument == "-framework"]
    if sorted(set(linked)) != sorted(products["helper"].frameworks):
        problems.append(f"halvo-voice-media links {linked}, not {products['helper'].frameworks}")
    if last_minimum(arguments) != products["helper"].macos:
        problems.append(f"halvo-voice-media links for macOS {last_minimum(arguments)}")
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
    for problem in problems:
        print(f"FAIL {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
