"""The products as CMake builds them on a Mac: which sources make each one,
what it links and the oldest macOS it targets.

Settings come from cmake/ProductSettings.cmake (through cmake -P), so the check
cannot drift from the build. Sources are found, not listed: every source of
the helper's folder is the helper's; a source of the add-on modules belongs to
the module whose .cmake file names it, and one that no module names is an error.
"""

import os
import re
import subprocess

SOURCE_SUFFIXES = (".mm", ".cpp", ".c", ".m")
HELPER_FOLDER = "electron/native/voice-media"
MODULES_FOLDER = "electron/native/voice-hook"


class Product:
    def __init__(self, name, frameworks, macos, sources):
        self.name = name
        self.frameworks = frameworks
        self.macos = macos
        self.sources = sources


def read_settings(repo, cmake="cmake"):
    run = subprocess.run([cmake, "-P", "cmake/PrintProductSettings.cmake"], cwd=repo,
                         capture_output=True, text=True, check=True)
    settings = {}
    for line in (run.stderr + run.stdout).splitlines():
        name, separator, value = line.partition("=")
        if separator and name.startswith("HALVO_"):
            settings[name] = [item for item in value.split(";") if item]
    return settings


def _sources_under(folder):
    found = []
    for directory, _, files in os.walk(folder):
        found.extend(os.path.join(directory, name) for name in files if name.endswith(SOURCE_SUFFIXES))
    return sorted(found)


def module_of(source, module_files):
    """The module (name of its .cmake file) whose build names this source."""
    owners = []
    relative = "src/" + os.path.basename(source)
    for path in module_files:
        with open(path, encoding="utf-8") as stream:
            if re.search(r"(^|[/\s])" + re.escape(relative) + r"($|[\s)])", stream.read(), re.MULTILINE):
                owners.append(os.path.splitext(os.path.basename(path))[0])
    return owners


def find_products(repo, settings):
    """name -> Product, and a list of problems (sources no product builds)."""
    sources = {"helper": _sources_under(os.path.join(repo, HELPER_FOLDER))}
    problems = []
    module_files = sorted(os.path.join(repo, MODULES_FOLDER, name)
                          for name in os.listdir(os.path.join(repo, MODULES_FOLDER)) if name.endswith(".cmake"))
    for source in _sources_under(os.path.join(repo, MODULES_FOLDER, "src")):
        owners = module_of(source, module_files)
        if len(owners) != 1:
            problems.append(f"{os.path.relpath(source, repo)}: built by {len(owners)} modules ({', '.join(owners) or 'none'}); expected one")
            continue
        sources.setdefault(owners[0], []).append(source)
    products = {}
    for name in settings["HALVO_APPLE_PRODUCTS"]:
        macos = settings.get(f"HALVO_APPLE_{name}_MACOS")
        if not macos:
            problems.append(f"product {name}: no oldest macOS in cmake/ProductSettings.cmake")
            continue
        products[name] = Product(name, settings.get(f"HALVO_APPLE_{name}_FRAMEWORKS", []), macos[0], sources.pop(name, []))
    for name, orphans in sources.items():
        problems.append(f"module {name} ({len(orphans)} sources) has no settings in cmake/ProductSettings.cmake")
    for product in products.values():
        if not product.sources:
            problems.append(f"product {product.name}: no sources found")
    return products, problems
