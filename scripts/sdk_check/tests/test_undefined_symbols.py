import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import undefined_symbols  # noqa: E402

RUNTIME_LIST = os.path.join(os.path.dirname(HERE), "runtime_symbols.txt")


class Resolving(unittest.TestCase):
    def test_objects_resolve_each_other_before_any_library(self):
        objects = [({"_a_defined_here"}, {"_memcpy", "_other_object_fn"}),
                   ({"_other_object_fn"}, {"_a_defined_here", "_FrameworkCall", "_Forgotten"})]
        providers = [undefined_symbols.Provider("Framework", {"_FrameworkCall"}),
                     undefined_symbols.Provider("libSystem", patterns=["_mem*"])]
        resolved, unresolved = undefined_symbols.resolve(objects, providers)
        self.assertEqual(resolved, {"Framework": ["_FrameworkCall"], "libSystem": ["_memcpy"]})
        self.assertEqual(unresolved, ["_Forgotten"])

    def test_the_first_provider_that_holds_a_symbol_gets_it(self):
        providers = [undefined_symbols.Provider("first", {"_x"}), undefined_symbols.Provider("second", {"_x"})]
        resolved, _ = undefined_symbols.resolve([(set(), {"_x"})], providers)
        self.assertEqual(resolved, {"first": ["_x"]})


class RuntimeList(unittest.TestCase):
    def setUp(self):
        self.patterns = undefined_symbols.read_runtime_patterns(RUNTIME_LIST)
        self.providers = [undefined_symbols.Provider(label, patterns=globs) for label, globs in self.patterns.items()]

    def owner(self, symbol):
        for provider in self.providers:
            if provider.holds(symbol):
                return provider.label
        return None

    def test_runtime_symbols_and_only_those_are_the_runtime_s(self):
        cases = [
            ("_memset", "libSystem"),
            ("_stat$INODE64", "libSystem"),
            ("___stack_chk_guard", "libSystem"),
            ("__ZNSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEED1Ev", "libc++"),
            ("__ZNSt13runtime_errorC1EPKc", "libc++"),
            ("__ZTISt9exception", "libc++"),
            ("__Znwm", "libc++"),
            ("___cxa_throw", "libc++"),
            ("___cpu_model", "compiler-rt"),
            # our own C++ left undefined is no runtime's
            ("__ZN11voice_media5checkEi", None),
            ("__ZNK11voice_media3Tap6renderEv", None),
            # nor are framework functions, or C functions nobody vetted
            ("_AudioObjectGetPropertyData", None),
            ("_CFRelease", None),
            ("_memfrob", None),
            ("_stat64", None),
        ]
        for symbol, owner in cases:
            with self.subTest(symbol=symbol):
                self.assertEqual(self.owner(symbol), owner)

    def test_a_malformed_line_is_an_error(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as stream:
            stream.write("# fine\nlibSystem _memset\nlibSystem\n")
        self.addCleanup(os.unlink, stream.name)
        with self.assertRaisesRegex(ValueError, ":3:"):
            undefined_symbols.read_runtime_patterns(stream.name)


class HeaderDeclarations(unittest.TestCase):
    def test_only_functions_under_the_export_macros_count(self):
        names = undefined_symbols.declared_functions([os.path.join(HERE, "fixtures", "declarations.h")])
        self.assertEqual(names, {"_uv_thread_create", "_uv_strerror", "_uv_split_across_lines",
                                 "_hook_set_dispatch_proc", "_hook_create_screen_info"})


if __name__ == "__main__":
    unittest.main()
