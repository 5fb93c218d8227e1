#!/usr/bin/env python3
"""Generates the stand-in fidelity probes and compares declarations.

The names come from the stand-in headers themselves (clang's AST dump of them
and g++'s macro dump), so a declaration added to a stand-in is checked without
a hand-written line. Steps, driven by scripts/check-stand-in-fidelity.sh:

  inventory DUMP MACROS INCLUDE_DIR   names, groups and annotations -> JSON
  probe INVENTORY                     C++ source g++ runs to print a table
  asserts INVENTORY TABLE             static_asserts clang compiles against the SDK
  annotations INVENTORY SDK_DUMP      nullability, generics, property attributes
                                      and availability, stand-in vs SDK
"""
import json
import re
import sys

KEYWORDS = {"referenced", "used", "implicit", "invalid", "struct", "class", "union", "definition",
            "extern", "static", "inline", "cinit", "callinit", "listinit", "constexpr", "imported"}
NODE = re.compile(r"^([| `]*)(?:[|`]-)?([A-Za-z]+) (0x[0-9a-f]+ )?(.*)$")
RANGE = r"<[^<>]*(<[^<>]*>[^<>]*)*>"  # a source range, possibly holding <scratch space> or <Spelling=...>
LOCATION = re.compile(r"((?:/[^:,<>' ]+)|<scratch space>|<built-in>|<command line>):\d+:\d+")


class Node:
    def __init__(self, kind, text, depth, file):
        self.kind, self.text, self.depth, self.file = kind, text, depth, file
        self.children = []

    def quoted(self):
        """The declared type as written (the sugared half of 'sugared':'canonical')."""
        match = re.search(r"'([^']*)'", self.text)
        return match.group(1) if match else None

    def name(self):
        head = self.text.split("'")[0]
        head = re.sub(RANGE, " ", head)
        words = [w for w in head.split() if not re.match(r"^(line|col):|^/|^0x|^prev$|^parent$", w)]
        words = [w for w in words if w not in KEYWORDS]
        return words[-1] if words else None

    def availability(self):
        found = []
        for child in self.children:
            if child.kind == "AvailabilityAttr":
                # platform, introduced, deprecated, obsoleted, then the replacement if any
                fields = re.sub(RANGE, " ", child.text).split()
                replacement = re.findall(r'"([^"]*)"', child.text)
                found.append(" ".join(fields[:4] + (["unavailable"] if "Unavailable" in fields else [])
                                      + [r for r in replacement[1:2] if r]))
        return sorted(found)


def parse_dump(path):
    """Clang's text AST dump as a tree; each node knows the file its range starts in.

    The dump writes a file name only when it changes from the last location it
    printed, so the current file is followed through every location in order.
    """
    root = Node("TranslationUnitDecl", "", 0, None)
    stack = [root]
    current = None
    with open(path, errors="replace") as dump:
        for line in dump:
            match = NODE.match(line.rstrip("\n"))
            if not match:
                continue
            _, kind, _, text = match.groups()
            depth = match.start(2) // 2
            if depth == 0:
                continue  # the translation unit itself is the root
            before_type = text.split("'")[0]
            opening = before_type.find("<")
            begins = LOCATION.match(before_type, opening + 1) if opening >= 0 else None
            starts_in = begins.group(1) if begins else current
            for found in LOCATION.finditer(before_type):
                current = found.group(1)
            node = Node(kind, text, depth, starts_in)
            while stack[-1].depth >= depth:
                stack.pop()
            stack[-1].children.append(node)
            stack.append(node)
    return root


def top_level(root, include_dir):
    for node in root.children:
        if node.kind == "LinkageSpecDecl":
            for inner in node.children:
                if inner.file and inner.file.startswith(include_dir):
                    yield inner
        elif node.file and node.file.startswith(include_dir):
            yield node


def objc_selector(method):
    head = method.text.split("'")[0].split()
    return head[-1], head[-2]  # selector, "-" or "+"


def inventory(dump_path, macros_path, include_dir):
    root = parse_dump(dump_path)
    result = {"enums": [], "typedefs": [], "structs": [], "functions": [], "variables": [], "classes": [],
              "macros": []}
    seen = set()
    for node in top_level(root, include_dir):
        name = node.name()
        if node.kind == "EnumDecl":
            constants = [c for c in node.children if c.kind == "EnumConstantDecl"]
            members = [c.name() for c in constants]
            if members:
                result["enums"].append({"name": name, "members": members, "availability": node.availability(),
                                        "member_availability": {c.name(): c.availability() for c in constants}})
        elif node.kind == "TypedefDecl" and name not in seen:
            seen.add(name)
            result["typedefs"].append({"name": name, "type": node.quoted()})
        elif node.kind in ("CXXRecordDecl", "RecordDecl") and "definition" in node.text and name:
            fields = [{"name": c.name(), "type": c.quoted()} for c in node.children if c.kind == "FieldDecl"]
            result["structs"].append({"name": name, "fields": fields})
        elif node.kind == "FunctionDecl":
            result["functions"].append({"name": name, "type": node.quoted(), "availability": node.availability()})
        elif node.kind == "VarDecl":
            result["variables"].append({"name": name, "type": node.quoted()})
        elif node.kind == "ObjCInterfaceDecl" and any(c.kind.startswith("ObjC") and c.kind != "ObjCIvarDecl"
                                                      for c in node.children):
            result["classes"].append(objc_class(node, name))
    result["macros"] = macros(macros_path, include_dir)
    # A dump this script no longer understands must not pass as "nothing to check".
    empty = [kind for kind, found in result.items() if not found]
    if empty:
        raise SystemExit(f"stand-in fidelity: found no {', '.join(empty)} in the stand-in headers; "
                         "has the AST dump format changed?")
    return result


def objc_class(node, name):
    described = {"name": name, "availability": node.availability(), "methods": [], "properties": []}
    for child in node.children:
        if child.kind == "ObjCMethodDecl":
            selector, sign = objc_selector(child)
            described["methods"].append({
                "selector": selector, "class_method": sign == "+", "returns": child.quoted(),
                "parameters": [p.quoted() for p in child.children if p.kind == "ParmVarDecl"],
                "availability": child.availability()})
        elif child.kind == "ObjCPropertyDecl":
            after_type = child.text.rsplit("'", 1)[-1].split()
            accessors = {a.kind: a.text.split("'")[1] for a in child.children if a.kind in ("getter", "setter")}
            described["properties"].append({
                "name": child.name(), "type": child.quoted(), "attributes": sorted(after_type),
                "getter": accessors.get("getter"), "setter": accessors.get("setter"),
                "availability": child.availability()})
    return described


def macros(path, include_dir):
    """Macros g++ sees defined in the stand-in headers, from its -dD preprocessor output."""
    found, current = {}, None
    with open(path, errors="replace") as text:
        for line in text:
            marker = re.match(r'^# \d+ "([^"]+)"', line)
            if marker:
                current = marker.group(1)
                continue
            define = re.match(r"^#define ([A-Za-z_]\w*)(\(?)\s*(.*)$", line.rstrip("\n"))
            if not define or not current or not current.startswith(include_dir):
                continue
            name, function_like, body = define.groups()
            # Our own helpers and the keyword fallbacks for g++ are not Apple's names.
            if name.startswith("_"):
                continue
            text_value = re.fullmatch(r'(?:CFSTR\()?"([^"]*)"\)?', body.strip())
            found[name] = {"name": name, "function_like": bool(function_like),
                           "string": text_value is not None}
    return sorted(found.values(), key=lambda m: m["name"])


# --- g++ side: a program that prints what the stand-ins say --------------------------------------

PROBE_HEAD = r'''// Generated from the stand-in headers; prints one row per fact g++ sees.
#import <Foundation/Foundation.h>
#include <CoreAudio/CoreAudio.h>
#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/CATapDescription.h>
#include <ApplicationServices/ApplicationServices.h>
#import <AppKit/AppKit.h>
#include <libproc.h>
#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>

namespace {
template <class T> std::string spelled() {
  const std::string pretty = __PRETTY_FUNCTION__;
  const std::size_t from = pretty.find("T = ") + 4;
  std::size_t to = pretty.find(';', from);
  if (to == std::string::npos) to = pretty.rfind(']');
  return pretty.substr(from, to - from);
}
void row(const char* kind, const std::string& name, const std::string& a, const std::string& b = "",
         const std::string& c = "") {
  std::printf("%s\t%s\t%s\t%s\t%s\n", kind, name.c_str(), a.c_str(), b.c_str(), c.c_str());
}
template <class E> void enumerator(const char* name, int group, E value) {
  using U = std::underlying_type_t<E>;
  const std::string number = std::is_signed_v<U> ? std::to_string(static_cast<long long>(value)) + "LL"
                                                 : std::to_string(static_cast<unsigned long long>(value)) + "ULL";
  row("enumerator", name, std::to_string(group), number, spelled<U>());
}
}  // namespace

int main() {
'''


def probe(inv):
    lines = [PROBE_HEAD]
    for group, enum in enumerate(inv["enums"]):
        for member in enum["members"]:
            lines.append(f'  enumerator("{member}", {group}, {member});')
    for typedef in inv["typedefs"]:
        n = typedef["name"]
        lines.append(f'  row("typedef", "{n}", spelled<{n}>(), std::to_string(sizeof({n})));')
    for struct in inv["structs"]:
        n = struct["name"]
        lines.append(f'  row("struct", "{n}", std::to_string(sizeof({n})), std::to_string(alignof({n})));')
        for field in struct["fields"]:
            f = field["name"]
            lines.append(f'  row("field", "{n}.{f}", std::to_string(offsetof({n}, {f})), '
                         f'spelled<decltype({n}::{f})>());')
    for function in inv["functions"]:
        n = function["name"]
        lines.append(f'  row("function", "{n}", spelled<decltype(&{n})>());')
    for variable in inv["variables"]:
        n = variable["name"]
        lines.append(f'  row("variable", "{n}", spelled<decltype({n})>());')
    lines.append("#undef CFSTR\n#define CFSTR(text) text")
    for macro in inv["macros"]:
        n = macro["name"]
        if macro["string"]:
            lines.append(f'  row("macro", "{n}", "\\"" + std::string({n}) + "\\"");')
        else:
            lines.append(f'  row("macro", "{n}", "defined");')
    lines.append("  return 0;\n}\n")
    return "\n".join(lines)


# --- clang side: the same facts as static_asserts against the SDK ---------------------------------

ASSERT_HEAD = r'''// Generated from what g++ printed for the stand-in headers; compiled by clang
// against Apple's SDK, where every assertion must hold.
#import <Foundation/Foundation.h>
#include <CoreAudio/CoreAudio.h>
#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/CATapDescription.h>
#include <ApplicationServices/ApplicationServices.h>
#import <AppKit/AppKit.h>
#include <libproc.h>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace fidelity {
template <class E, class N> constexpr bool equal(E value, N expected) {
  return std::cmp_equal(static_cast<std::underlying_type_t<E>>(value), expected);
}
}  // namespace fidelity

// Only the types matter here: none of these is evaluated.
#pragma clang diagnostic ignored "-Wunguarded-availability"
#pragma clang diagnostic ignored "-Wunguarded-availability-new"
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
'''


def cxx_type(spelling):
    """A type as g++ spells it, in a form clang reads back."""
    spelling = spelling.replace("objc_object*", "id").replace("objc_selector*", "SEL")
    return spelling.replace("<unnamed enum>", "int")


def objc_type(spelling):
    """A type as clang printed it for the stand-in, without nullability (is_same ignores it anyway)."""
    spelling = re.sub(r"\s*_(Nullable|Nonnull|Null_unspecified)\b", "", spelling)
    spelling = spelling.replace("NS_REFINED_FOR_SWIFT ", "")
    return spelling.replace("instancetype", "id")


def asserts(inv, table_path):
    out = [ASSERT_HEAD]
    rows = [line.rstrip("\n").split("\t") for line in open(table_path) if line.strip()]
    first_of_group = {}
    for kind, name, a, b, c in rows:
        where = f"{kind} {name}"
        if kind == "enumerator":
            group, value, underlying = int(a), b, c
            out.append(f'static_assert(fidelity::equal({name}, {value}), "{name}: value {value}");')
            out.append(f'static_assert(std::is_same_v<std::underlying_type_t<decltype({name})>, {cxx_type(underlying)}>, '
                       f'"{name}: underlying type {underlying}");')
            enum = inv["enums"][group]
            if enum["name"]:
                out.append(f'static_assert(std::is_same_v<decltype({name}), {enum["name"]}>, '
                           f'"{name}: of enum {enum["name"]}");')
            if group in first_of_group:
                first = first_of_group[group]
                out.append(f'static_assert(std::is_same_v<decltype({name}), decltype({first})>, '
                           f'"{name}: in the same enum as {first}");')
            else:
                for other_group, other in first_of_group.items():
                    out.append(f'static_assert(!std::is_same_v<decltype({name}), decltype({other})>, '
                               f'"{name}: not in the same enum as {other}");')
                first_of_group[group] = name
        elif kind == "typedef":
            out.append(f'static_assert(std::is_same_v<{name}, {cxx_type(a)}>, "{where}: is {a}");')
            out.append(f'static_assert(sizeof({name}) == {b}, "{where}: size {b}");')
        elif kind == "struct":
            out.append(f'static_assert(sizeof({name}) == {a}, "{where}: size {a}");')
            out.append(f'static_assert(alignof({name}) == {b}, "{where}: alignment {b}");')
        elif kind == "field":
            struct, field = name.split(".")
            out.append(f'static_assert(offsetof({struct}, {field}) == {a}, "{where}: offset {a}");')
            out.append(f'static_assert(std::is_same_v<decltype({struct}::{field}), {cxx_type(b)}>, '
                       f'"{where}: type {b}");')
        elif kind == "function":
            out.append(f'static_assert(std::is_same_v<decltype(&{name}), {cxx_type(a)}>, "{where}: type {a}");')
        elif kind == "variable":
            out.append(f'static_assert(std::is_same_v<decltype({name}), {cxx_type(a)}>, "{where}: type {a}");')
    macro_rows = [row for row in rows if row[0] == "macro"]
    for _, name, value, _, _ in macro_rows:
        out.append(f"#ifndef {name}\n#error \"{name} is not a macro in the SDK\"\n#endif")
    # Apple's CFSTR builds a constant object; compared here is the text it is given.
    out.append("#undef CFSTR\n#define CFSTR(text) text")
    for _, name, value, _, _ in macro_rows:
        if value != "defined":
            out.append(f'static_assert(std::string_view({name}) == {value}, "macro {name}: {value.strip(chr(34))}");')
    out.append(objc_asserts(inv))
    return "\n".join(out) + "\n"


def objc_asserts(inv):
    """Each selector answers with the stand-in's type and takes the stand-in's argument types."""
    out = []
    for cls in inv["classes"]:
        c = cls["name"]
        for method in cls["methods"]:
            receiver = c if method["class_method"] else f"std::declval<{c}*>()"
            parts = method["selector"].split(":")
            if len(parts) == 1:
                send = f"[{receiver} {parts[0]}]"
            else:
                send = "[" + receiver + " " + " ".join(
                    f"{part}:std::declval<{objc_type(t)}>()" for part, t in zip(parts, method["parameters"])) + "]"
            returns = objc_type(method["returns"])
            if returns == "id" and method["selector"].startswith("init"):
                returns = f"{c} *"
            out.append(f'static_assert(std::is_same_v<decltype({send}), {returns}>, '
                       f'"{c} {method["selector"]}: returns {returns}");')
        for prop in cls["properties"]:
            receiver = c if "class" in prop["attributes"] else f"std::declval<{c}*>()"
            out.append(f'static_assert(std::is_same_v<decltype({receiver}.{prop["name"]}), {objc_type(prop["type"])}>, '
                       f'"{c}.{prop["name"]}: type {objc_type(prop["type"])}");')
    return "\n".join(out)


# --- clang vs clang: what only clang reads --------------------------------------------------------

def annotations(inv, sdk_dump):
    """Compares nullability, generics, property attributes and availability as clang reads them."""
    root = parse_dump(sdk_dump)
    sdk = {"functions": {}, "typedefs": {}, "structs": {}, "classes": {}, "enums": {}, "constants": {}}

    def visit(nodes):
        for node in nodes:
            if node.kind == "LinkageSpecDecl":
                visit(node.children)
                continue
            name = node.name()
            if node.kind == "FunctionDecl":
                sdk["functions"].setdefault(name, node)
            elif node.kind == "TypedefDecl":
                sdk["typedefs"].setdefault(name, node)
            elif node.kind in ("CXXRecordDecl", "RecordDecl") and "definition" in node.text:
                sdk["structs"][name] = node
            elif node.kind == "ObjCInterfaceDecl" and node.children:
                known = sdk["classes"].setdefault(name, [])
                known.append(node)
            elif node.kind == "EnumDecl":
                for member in node.children:
                    if member.kind == "EnumConstantDecl":
                        sdk["enums"][member.name()] = node
                        sdk["constants"][member.name()] = member
    visit(root.children)

    problems = []

    def same(what, ours, theirs):
        if ours != theirs:
            problems.append(f"{what}: stand-in says {ours!r}, the SDK says {theirs!r}")

    def macos_only(availability):
        return [a for a in availability if a.split()[0] in ("macos", "ios", "watchos", "tvos")]

    for function in inv["functions"]:
        theirs = sdk["functions"].get(function["name"])
        if theirs is None:
            problems.append(f"function {function['name']}: not declared in the SDK")
            continue
        same(f"function {function['name']} type", function["type"], theirs.quoted())
        same(f"function {function['name']} availability", macos_only(function["availability"]),
             macos_only(theirs.availability()))
    for typedef in inv["typedefs"]:
        theirs = sdk["typedefs"].get(typedef["name"])
        if theirs is not None and "(*)" in (typedef["type"] or ""):
            same(f"typedef {typedef['name']}", typedef["type"], theirs.quoted())
    for struct in inv["structs"]:
        theirs = sdk["structs"].get(struct["name"])
        if theirs is None:
            continue
        fields = {c.name(): c.quoted() for c in theirs.children if c.kind == "FieldDecl"}
        for field in struct["fields"]:
            if "*" in (field["type"] or ""):
                same(f"field {struct['name']}.{field['name']}", field["type"], fields.get(field["name"]))
    for enum in inv["enums"]:
        theirs = sdk["enums"].get(enum["members"][0])
        if theirs is not None:
            same(f"enum of {enum['members'][0]} availability", macos_only(enum["availability"]),
                 macos_only(theirs.availability()))
        for member, availability in enum["member_availability"].items():
            constant = sdk["constants"].get(member)
            if constant is not None:
                same(f"{member} availability", macos_only(availability), macos_only(constant.availability()))
    for cls in inv["classes"]:
        declarations = sdk["classes"].get(cls["name"], [])
        if not declarations:
            problems.append(f"class {cls['name']}: not declared in the SDK")
            continue
        same(f"class {cls['name']} availability", macos_only(cls["availability"]),
             sorted({a for d in declarations for a in macos_only(d.availability())}))
        methods, properties = {}, {}
        for declaration in declarations:
            for child in declaration.children:
                if child.kind == "ObjCMethodDecl":
                    selector, sign = objc_selector(child)
                    methods.setdefault((selector, sign == "+"), child)
                elif child.kind == "ObjCPropertyDecl":
                    properties.setdefault(child.name(), child)
        for method in cls["methods"]:
            theirs = methods.get((method["selector"], method["class_method"]))
            what = f"{cls['name']} {'+' if method['class_method'] else '-'}{method['selector']}"
            if theirs is None:
                problems.append(f"{what}: not declared in the SDK")
                continue
            same(f"{what} returns", method["returns"], theirs.quoted())
            same(f"{what} parameters", method["parameters"],
                 [p.quoted() for p in theirs.children if p.kind == "ParmVarDecl"])
            same(f"{what} availability", macos_only(method["availability"]), macos_only(theirs.availability()))
        for prop in cls["properties"]:
            theirs = properties.get(prop["name"])
            what = f"{cls['name']}.{prop['name']}"
            if theirs is None:
                problems.append(f"{what}: no such property in the SDK")
                continue
            accessors = {a.kind: a.text.split("'")[1] for a in theirs.children if a.kind in ("getter", "setter")}
            same(f"{what} type", prop["type"], theirs.quoted())
            same(f"{what} attributes", prop["attributes"], sorted(theirs.text.rsplit("'", 1)[-1].split()))
            same(f"{what} getter", prop["getter"], accessors.get("getter"))
            same(f"{what} setter", prop["setter"], accessors.get("setter"))
            same(f"{what} availability", macos_only(prop["availability"]), macos_only(theirs.availability()))
    return problems


def main(argv):
    command = argv[1]
    if command == "inventory":
        json.dump(inventory(argv[2], argv[3], argv[4]), sys.stdout, indent=1)
    elif command == "probe":
        sys.stdout.write(probe(json.load(open(argv[2]))))
    elif command == "asserts":
        sys.stdout.write(asserts(json.load(open(argv[2])), argv[3]))
    elif command == "annotations":
        problems = annotations(json.load(open(argv[2])), argv[3])
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    else:
        raise SystemExit(f"unknown command {command}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
