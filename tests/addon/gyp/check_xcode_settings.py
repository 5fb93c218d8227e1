#!/usr/bin/env python3
"""Checks the Mac settings that node-gyp's gyp wrote into an Xcode project for
an add-on that includes voice_hook_modules.gypi, against
cmake/ProductSettings.cmake, so the two builds cannot drift apart.

usage: check_xcode_settings.py <project.pbxproj> <addon target> <settings> <uiohook prefix> <arch>
<settings> holds the lines of `cmake -P cmake/PrintProductSettings.cmake`;
<uiohook prefix> is where the configure was told (or pkg-config said)
libuiohook lives: both targets must find uiohook.h in its include folder;
<arch> is the one architecture the configure was asked for (arm64, x86_64).

node-gyp builds with Makefiles on a Mac, not with this project:
check_mac_makefiles.py checks those. This one checks that the settings are
stated the way Xcode reads them too.
"""
import re
import sys

MODULES_TARGET = "halvo_voice_hook_modules"
# What a static libuiohook needs besides ProductSettings' frameworks: the
# frameworks libuiohook 1.2's own CMakeLists links (uiohook_static.cmake).
UIOHOOK_FRAMEWORKS = {"Carbon", "ApplicationServices", "IOKit", "AppKit"}
# The add-on's modules: both share one library, so one minimum.
MODULE_PRODUCTS = ("focus", "hook_worker")

TOKEN = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|"((?:[^"\\]|\\.)*)"|([{}()=;,])|([^\s{}()=;,"]+)', re.S)


def tokens(text):
    position = 0
    while position < len(text):
        match = TOKEN.match(text, position)
        if not match:
            raise ValueError(f"cannot read the project at offset {position}")
        position = match.end()
        if match.group(1) is not None:
            yield ("string", match.group(1))
        elif match.group(2):
            yield ("punct", match.group(2))
        elif match.group(3):
            yield ("string", match.group(3))


class Parser:
    """Old-style property list: dictionaries, arrays and strings."""

    def __init__(self, text):
        self.items = list(tokens(text))
        self.position = 0

    def take(self):
        item = self.items[self.position]
        self.position += 1
        return item

    def expect(self, punct):
        item = self.take()
        if item != ("punct", punct):
            raise ValueError(f"expected '{punct}', found {item[1]!r}")

    def value(self):
        kind, value = self.take()
        if kind == "string":
            return value
        if value == "{":
            result = {}
            while self.items[self.position] != ("punct", "}"):
                key = self.take()[1]
                self.expect("=")
                result[key] = self.value()
                self.expect(";")
            self.take()
            return result
        if value == "(":
            result = []
            while self.items[self.position] != ("punct", ")"):
                result.append(self.value())
                if self.items[self.position] == ("punct", ","):
                    self.take()
            self.take()
            return result
        raise ValueError(f"unexpected '{value}'")


def read_settings(path):
    settings = {}
    with open(path) as lines:
        for line in lines:
            name, _, value = line.strip().partition("=")
            if name:
                settings[name] = [item for item in value.split(";") if item]
    return settings


def as_list(value):
    return value if isinstance(value, list) else [value]


def main(pbxproj_path, addon_target, settings_path, uiohook_prefix, arch):
    with open(pbxproj_path) as project_file:
        text = project_file.read()
    project = Parser(text[text.index("{"):]).value()
    objects = project["objects"]
    settings = read_settings(settings_path)
    failures = []

    def target(name):
        for entry in objects.values():
            if entry.get("isa") == "PBXNativeTarget" and entry.get("name") == name:
                return entry
        failures.append(f"no target {name} in the project")
        return None

    def configurations(entry):
        listing = objects[entry["buildConfigurationList"]]
        return [objects[identifier] for identifier in listing["buildConfigurations"]]

    def linked(entry):
        found = set()
        for phase_id in entry.get("buildPhases", []):
            phase = objects[phase_id]
            if phase.get("isa") != "PBXFrameworksBuildPhase":
                continue
            for file_id in phase["files"]:
                reference = objects[objects[file_id]["fileRef"]]
                name = reference.get("name", reference.get("path", ""))
                found.add(name)
        return found

    def frameworks(entry):
        return {name[: -len(".framework")] for name in linked(entry) if name.endswith(".framework")}

    minimums = {settings[f"HALVO_APPLE_{product}_MACOS"][0] for product in MODULE_PRODUCTS}
    if len(minimums) != 1:
        failures.append(f"the modules share one library but ProductSettings gives them minimums {sorted(minimums)}")
    minimum = sorted(minimums)[0]
    # node's common.gypi names the one architecture of the build; the .gypi adds none.
    architectures = [arch]
    # -Werror only where asked for (--halvo_werror=1): GCC_TREAT_WARNINGS_AS_ERRORS.
    warnings = [flag for flag in settings["HALVO_WARNING_FLAGS"] + settings["HALVO_APPLE_WARNING_FLAGS"]
                if flag != "-Werror"]
    expected_frameworks = set(UIOHOOK_FRAMEWORKS)
    for product in MODULE_PRODUCTS:
        expected_frameworks |= set(settings[f"HALVO_APPLE_{product}_FRAMEWORKS"])

    modules = target(MODULES_TARGET)
    addon = target(addon_target)
    uiohook_include = f"{uiohook_prefix}/include"
    for entry, name in ((modules, MODULES_TARGET), (addon, addon_target)):
        for configuration in configurations(entry) if entry is not None else []:
            paths = as_list(configuration["buildSettings"].get("HEADER_SEARCH_PATHS", []))
            if uiohook_include not in paths:
                failures.append(f"{name} ({configuration['name']}): {uiohook_include} not among its header paths")
    if modules is not None:
        for configuration in configurations(modules):
            name = configuration["name"]
            build = configuration["buildSettings"]
            checks = [
                ("MACOSX_DEPLOYMENT_TARGET", build.get("MACOSX_DEPLOYMENT_TARGET") == minimum, minimum),
                ("ARCHS", as_list(build.get("ARCHS", [])) == architectures, architectures),
                ("CLANG_ENABLE_OBJC_ARC", build.get("CLANG_ENABLE_OBJC_ARC") == "NO", "NO"),
                ("OTHER_CFLAGS", "-fno-objc-arc" in as_list(build.get("OTHER_CFLAGS", [])), "-fno-objc-arc"),
                ("WARNING_CFLAGS", set(warnings) <= set(as_list(build.get("WARNING_CFLAGS", []))), warnings),
            ]
            for key, good, wanted in checks:
                if not good:
                    failures.append(f"{MODULES_TARGET} ({name}): {key} is {build.get(key)!r}, wanted {wanted}")
    if addon is not None:
        found = frameworks(addon)
        if found != expected_frameworks:
            failures.append(f"{addon_target} links frameworks {sorted(found)}, wanted {sorted(expected_frameworks)}")
        if "-luiohook" not in linked(addon):
            failures.append(f"{addon_target} does not link libuiohook")
        for configuration in configurations(addon):
            value = configuration["buildSettings"].get("MACOSX_DEPLOYMENT_TARGET")
            if value != minimum:
                failures.append(f"{addon_target} ({configuration['name']}): MACOSX_DEPLOYMENT_TARGET is {value!r}, wanted {minimum}")

    for failure in failures:
        print(f"check_xcode_settings: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"Xcode project agrees with ProductSettings.cmake: macOS {minimum}, {' '.join(architectures)} only, "
          f"ARC off, frameworks {' '.join(sorted(expected_frameworks))}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        sys.exit(64)
    sys.exit(main(*sys.argv[1:]))
