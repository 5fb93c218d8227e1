"""What a macOS SDK's .tbd link stubs export, per architecture.

A framework's exports are its own symbols plus those of the libraries it
re-exports (Foundation re-exports CoreFoundation and libobjc, for example), so
a symbol is credited to the framework the product links, with the library that
really holds it beside it. Only text-based stubs of version 4 (YAML) are read;
anything else is an error, never an empty export list.
"""

import os
import re

import yaml


class StubError(Exception):
    pass


class _TbdLoader(yaml.CSafeLoader if hasattr(yaml, "CSafeLoader") else yaml.SafeLoader):
    pass


def _tagged_mapping(loader, node):
    return loader.construct_mapping(node, deep=True)


for _tag in ("!tapi-tbd",):
    _TbdLoader.add_constructor(_tag, _tagged_mapping)

# Objective-C entries are listed by class name; objects refer to these symbols.
_OBJC_PREFIXES = {
    "objc-classes": ("_OBJC_CLASS_$_", "_OBJC_METACLASS_$_"),
    "objc-eh-types": ("_OBJC_EHTYPE_$_",),
    "objc-ivars": ("_OBJC_IVAR_$_",),
}
_PLAIN_KEYS = ("symbols", "weak-symbols", "thread-local-symbols")
_VERSION_4 = re.compile(r"^tbd-version:\s*4\s*$", re.MULTILINE)
_HIDE = re.compile(r"^\$ld\$hide\$os([0-9.]+)\$(.+)$")


def _version(text):
    parts = [int(part) for part in text.split(".")]
    while len(parts) > 1 and parts[-1] == 0:
        parts.pop()
    return tuple(parts)


def stub_path_for(sdk_root, install_name):
    """The .tbd that describes a library, from its install name: versioned
    framework folders are flattened as SDKs lay them out."""
    path = re.sub(r"/Versions/[^/]+/", "/", install_name)
    if path.endswith(".dylib"):
        path = path[: -len(".dylib")]
    return os.path.join(sdk_root, path.lstrip("/") + ".tbd")


class Library:
    def __init__(self, install_name, document):
        self.install_name = install_name
        self.document = document

    @property
    def name(self):
        base = os.path.basename(self.install_name)
        return base[: -len(".dylib")] if base.endswith(".dylib") else base

    def _sections(self, key, target):
        for section in self.document.get(key) or []:
            if target in (section.get("targets") or []):
                yield section

    def own_exports(self, target, macos):
        names = set()
        hidden = set()
        for key in ("exports", "reexports"):
            for section in self._sections(key, target):
                for plain in _PLAIN_KEYS:
                    for symbol in section.get(plain) or []:
                        match = _HIDE.match(symbol)
                        if match:
                            # The linker hides these from clients built for exactly that macOS.
                            if macos is not None and _version(match.group(1)) == _version(macos):
                                hidden.add(match.group(2))
                        elif not symbol.startswith("$ld$"):
                            names.add(symbol)
                for objc_key, prefixes in _OBJC_PREFIXES.items():
                    for entry in section.get(objc_key) or []:
                        for prefix in prefixes:
                            names.add(prefix + entry)
        return names - hidden

    def reexported(self, target):
        for section in self._sections("reexported-libraries", target):
            for install_name in section.get("libraries") or []:
                yield install_name


class Sdk:
    """Reads stubs on demand and caches them by install name."""

    def __init__(self, root):
        self.root = root
        self._libraries = {}
        self._read_files = set()

    def _read(self, path):
        if path in self._read_files:
            return
        self._read_files.add(path)
        with open(path, encoding="utf-8") as stream:
            text = stream.read()
        if not text.startswith("--- !tapi-tbd\n") or not _VERSION_4.search(text[:400]):
            raise StubError(f"{path}: not a version 4 text-based stub; this check reads only those")
        try:
            documents = list(yaml.load_all(text, Loader=_TbdLoader))
        except yaml.YAMLError as error:
            raise StubError(f"{path}: unreadable stub: {error}") from error
        for document in documents:
            if document and "install-name" in document:
                self._libraries.setdefault(document["install-name"], Library(document["install-name"], document))

    def library(self, install_name):
        if install_name not in self._libraries:
            path = stub_path_for(self.root, install_name)
            if os.path.exists(path):
                self._read(path)
        return self._libraries.get(install_name)

    def framework(self, name):
        path = os.path.join(self.root, "System/Library/Frameworks", f"{name}.framework", f"{name}.tbd")
        if not os.path.exists(path):
            raise StubError(f"{name}: no link stub at {path}")
        self._read(path)
        for install_name, library in self._libraries.items():
            if re.search(rf"/{re.escape(name)}\.framework/(Versions/[^/]+/)?{re.escape(name)}$", install_name):
                return library
        raise StubError(f"{path}: no library named {name} inside")

    def exports(self, top, target, macos):
        """symbol -> name of the library that holds it, following re-exports
        from top; a re-exported library the SDK has no stub for is returned
        in the second value rather than silently dropped."""
        found = {}
        missing = []
        seen = set()
        pending = [top]
        while pending:
            library = pending.pop(0)
            if library.install_name in seen:
                continue
            seen.add(library.install_name)
            for symbol in library.own_exports(target, macos):
                found.setdefault(symbol, library.name)
            for install_name in library.reexported(target):
                child = self.library(install_name)
                if child is None:
                    missing.append(install_name)
                else:
                    pending.append(child)
        return found, missing
