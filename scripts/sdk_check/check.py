"""Compiles every product source against a macOS SDK root for each Mac
architecture and checks that each product's objects would link: every
undefined symbol comes from a framework the product links, the C/C++ runtime,
or (for the hook worker) libuv and libuiohook. Exit status 0 when all pass.

scripts/check-sdk.sh picks the SDK root and calls this.
"""

import argparse
import os
import shutil
import sys
import tempfile

import compile_objects
import link_stubs
import products as product_settings
import undefined_symbols

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# The helper's one private system function, and the build switch that leaves
# it out (for the Mac App Store, whose review rejects references to private
# symbols). Sources that name the switch are also compiled with it off.
PRIVATE_FUNCTION = b"responsibility_get_pid_responsible_for_pid"
LOOKUP_SWITCH = "HALVO_RESPONSIBLE_APP_LOOKUP"


def mentions(path, name):
    with open(path, "rb") as stream:
        return name in stream.read()


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sdk", required=True, help="SDK root (what -isysroot takes)")
    parser.add_argument("--arch", action="append", help="architecture; default: the build's defaults")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--clang", default=os.environ.get("HALVO_SDK_CLANG", "clang++"))
    parser.add_argument("--nm", default=shutil.which("llvm-nm") or "nm")
    parser.add_argument("--libuv-include", required=True, help="folder holding uv.h and uv/")
    parser.add_argument("--uiohook-include", required=True, help="folder holding uiohook.h")
    parser.add_argument("--objects", help="keep the objects in this folder (default: a temporary one)")
    parser.add_argument("--extra-source", action="append", default=[], metavar="PRODUCT=FILE",
                        help="also build FILE as part of PRODUCT (to try the check itself)")
    parser.add_argument("--quiet", action="store_true", help="symbol counts per library instead of the names")
    return parser.parse_args(argv)


def header_only_folder(scratch, source_folder, names):
    """A folder with just these headers (and their own subfolders), so a
    system include folder such as /usr/include never reaches the SDK build."""
    folder = os.path.join(scratch, "include-" + "-".join(os.path.splitext(name)[0] for name in names))
    os.makedirs(folder, exist_ok=True)
    for name in names:
        for entry in (name, os.path.splitext(name)[0]):
            path = os.path.join(source_folder, entry)
            if os.path.exists(path) and not os.path.exists(os.path.join(folder, entry)):
                os.symlink(os.path.abspath(path), os.path.join(folder, entry))
    if not os.path.exists(os.path.join(folder, names[0])):
        raise SystemExit(f"sdk check: {names[0]} not found in {source_folder}")
    return folder


def main(argv):
    arguments = parse_arguments(argv)
    sdk_root = os.path.abspath(arguments.sdk)
    settings = product_settings.read_settings(REPO)
    architectures = arguments.arch or settings["HALVO_APPLE_DEFAULT_ARCHITECTURES"]
    warnings = settings["HALVO_WARNING_FLAGS"] + settings.get("HALVO_APPLE_WARNING_FLAGS", [])
    products, problems = product_settings.find_products(REPO, settings)
    for extra in arguments.extra_source:
        name, _, path = extra.partition("=")
        products[name].sources.append(os.path.abspath(path))
    for problem in problems:
        print(f"FAIL {problem}")

    scratch = arguments.objects or tempfile.mkdtemp(prefix="halvo-sdk-check-")
    os.makedirs(scratch, exist_ok=True)
    try:
        libuv = header_only_folder(scratch, arguments.libuv_include, ["uv.h"])
        uiohook = header_only_folder(scratch, arguments.uiohook_include, ["uiohook.h"])
        # Only the hook worker is built with libuv and libuiohook, so only it may use them.
        libraries = {"hook_worker": [
            undefined_symbols.Provider("libuv (uv.h)", undefined_symbols.declared_functions(
                undefined_symbols.header_files(libuv, ["uv.h"]))),
            undefined_symbols.Provider("libuiohook (uiohook.h)", undefined_symbols.declared_functions(
                undefined_symbols.header_files(uiohook, ["uiohook.h"]))),
        ]}

        jobs = []
        objects = {}
        switched = {}
        for product in products.values():
            for arch in architectures:
                for source in product.sources:
                    name = os.path.relpath(source, REPO) if source.startswith(REPO) else os.path.basename(source)
                    output = os.path.join(scratch, arch, name.replace("/", "_") + ".o")
                    os.makedirs(os.path.dirname(output), exist_ok=True)
                    jobs.append(((product.name, arch, name), compile_objects.command(
                        arguments.clang, sdk_root, arch, product.macos, source, output, warnings,
                        include_dirs=[os.path.dirname(source)], system_include_dirs=[libuv, uiohook])))
                    objects.setdefault((product.name, arch), []).append(output)
                    if product.name == "helper" and mentions(source, LOOKUP_SWITCH.encode()):
                        off = os.path.join(scratch, arch, "lookup-off", name.replace("/", "_") + ".o")
                        os.makedirs(os.path.dirname(off), exist_ok=True)
                        jobs.append(((product.name, arch, name + f" with {LOOKUP_SWITCH}=0"), compile_objects.command(
                            arguments.clang, sdk_root, arch, product.macos, source, off, warnings,
                            include_dirs=[os.path.dirname(source)], system_include_dirs=[libuv, uiohook],
                            definitions=[f"{LOOKUP_SWITCH}=0"])))
                        switched.setdefault(arch, []).append((name, output, off))

        failed = bool(problems)
        broken = set()
        for (product_name, arch, name), ok, diagnostics in compile_objects.compile_all(arguments.jobs, jobs):
            if not ok:
                failed = True
                broken.add((product_name, arch))
                print(f"FAIL compile {name} for {arch} (product {product_name}):\n{diagnostics}")

        # Off, no object may name the private function; on (the default), one
        # must, or the check above proves nothing.
        for arch, pairs in switched.items():
            if ("helper", arch) in broken:
                continue
            named_off = [name for name, _, off in pairs if mentions(off, PRIVATE_FUNCTION)]
            named_on = [name for name, on, _ in pairs if mentions(on, PRIVATE_FUNCTION)]
            for name in named_off:
                failed = True
                print(f"FAIL {name} ({arch}) names {PRIVATE_FUNCTION.decode()} with {LOOKUP_SWITCH}=0")
            if not named_on:
                failed = True
                print(f"FAIL no helper source names {PRIVATE_FUNCTION.decode()} by default ({arch}), "
                      f"though {', '.join(name for name, _, _ in pairs)} name {LOOKUP_SWITCH}")
            if not named_off and named_on:
                print(f"helper ({arch}): {', '.join(named_on)} names {PRIVATE_FUNCTION.decode()}; "
                      f"with {LOOKUP_SWITCH}=0 it compiles and names it nowhere")
        if not switched:
            failed = True
            print(f"FAIL no helper source names {LOOKUP_SWITCH}")

        sdk = link_stubs.Sdk(sdk_root)
        patterns = undefined_symbols.read_runtime_patterns(os.path.join(HERE, "runtime_symbols.txt"))
        for product in products.values():
            frameworks = ", ".join(product.frameworks) or "no framework"
            print(f"{product.name}: macOS {product.macos}+, links {frameworks}; "
                  f"{len(product.sources)} sources")
            for arch in architectures:
                if (product.name, arch) in broken:
                    print(f"  {arch}: not checked, it did not compile")
                    continue
                target = f"{arch}-macos"
                providers, notes = undefined_symbols.framework_providers(sdk, product.frameworks, target, product.macos)
                providers += undefined_symbols.runtime_providers(sdk, target, product.macos, patterns)
                providers += libraries.get(product.name, [])
                symbols = [undefined_symbols.object_symbols(arguments.nm, path) for path in objects[(product.name, arch)]]
                resolved, unresolved = undefined_symbols.resolve(symbols, providers)
                total = sum(len(names) for names in resolved.values())
                print(f"  {arch}: {len(objects[(product.name, arch)])} objects, {total} undefined symbols resolved"
                      + (f", {len(unresolved)} NOT" if unresolved else ""))
                for label, names in resolved.items():
                    shown = f"{len(names)}" if arguments.quiet else " ".join(names)
                    print(f"    {label}: {shown}")
                for note in notes:
                    print(f"    note: {note}")
                for symbol in unresolved:
                    failed = True
                    print(f"FAIL {product.name} {arch}: {symbol} is exported by no framework the product links "
                          f"({frameworks}) nor by the runtime")
        if failed:
            print("SDK check FAILED (see FAIL lines above)")
            return 1
        print(f"SDK check passed: {len(products)} products for {', '.join(architectures)} compile against "
              f"{sdk_root} and every undefined symbol has a provider")
        return 0
    except (link_stubs.StubError, OSError, ValueError) as error:
        print(f"FAIL {error}")
        return 1
    finally:
        if not arguments.objects:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
