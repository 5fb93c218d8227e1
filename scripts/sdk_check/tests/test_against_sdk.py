"""The check against Apple's SDK, with small planted sources: what it must
reject, and that the same machinery accepts the right thing."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.dirname(HERE)
REPO = os.path.dirname(os.path.dirname(CHECK))
sys.path.insert(0, CHECK)

import compile_objects  # noqa: E402
import link_stubs  # noqa: E402
import products  # noqa: E402
import undefined_symbols  # noqa: E402

SDK = os.environ.get("HALVO_MACOS_SDK") or os.path.join(os.path.dirname(REPO), "shared", "macos-sdk")
NM = shutil.which("llvm-nm") or "nm"


@unittest.skipUnless(os.path.isdir(os.path.join(SDK, "System/Library/Frameworks")), "no macOS SDK root")
class AgainstTheSdk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.settings = products.read_settings(REPO)
        cls.warnings = cls.settings["HALVO_WARNING_FLAGS"] + cls.settings["HALVO_APPLE_WARNING_FLAGS"]
        cls.sdk = link_stubs.Sdk(os.path.abspath(SDK))
        cls.patterns = undefined_symbols.read_runtime_patterns(os.path.join(CHECK, "runtime_symbols.txt"))
        cls.scratch = tempfile.mkdtemp(prefix="halvo-sdk-test-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def build(self, fixture, macos, arch="arm64"):
        output = os.path.join(self.scratch, f"{fixture}.{macos}.{arch}.o")
        argv = compile_objects.command("clang++", os.path.abspath(SDK), arch, macos,
                                       os.path.join(HERE, "fixtures", fixture), output, self.warnings)
        result = subprocess.run(argv, capture_output=True, text=True)
        return output, result.returncode, result.stderr

    def unresolved_for(self, product, fixture, arch="arm64"):
        frameworks = self.settings[f"HALVO_APPLE_{product}_FRAMEWORKS"]
        macos = self.settings[f"HALVO_APPLE_{product}_MACOS"][0]
        path, status, diagnostics = self.build(fixture, macos, arch)
        self.assertEqual(status, 0, diagnostics)
        target = f"{arch}-macos"
        providers, _ = undefined_symbols.framework_providers(self.sdk, frameworks, target, macos)
        providers += undefined_symbols.runtime_providers(self.sdk, target, macos, self.patterns)
        resolved, unresolved = undefined_symbols.resolve([undefined_symbols.object_symbols(NM, path)], providers)
        return resolved, unresolved

    def test_a_call_no_framework_exports_fails_by_name(self):
        for arch in ("arm64", "x86_64"):
            with self.subTest(arch=arch):
                resolved, unresolved = self.unresolved_for("helper", "framework_call_nobody_exports.mm", arch)
                self.assertEqual(unresolved, ["_AudioHardwareDuckEverything"])

    def test_a_framework_call_counts_only_for_products_that_link_the_framework(self):
        _, unresolved = self.unresolved_for("helper", "workspace_call.mm")
        self.assertEqual(unresolved, ["_OBJC_CLASS_$_NSWorkspace"])
        resolved, unresolved = self.unresolved_for("focus", "workspace_call.mm")
        self.assertEqual(unresolved, [])
        self.assertEqual(resolved.get("AppKit"), ["_OBJC_CLASS_$_NSWorkspace"])

    def test_process_taps_do_not_build_below_macos_14_2(self):
        _, status, diagnostics = self.build("process_tap_call.mm", "12.0")
        self.assertNotEqual(status, 0)
        self.assertIn("unguarded-availability", diagnostics)
        self.assertIn("AudioHardwareDestroyProcessTap", diagnostics)
        _, status, diagnostics = self.build("process_tap_call.mm", "14.2")
        self.assertEqual(status, 0, diagnostics)


if __name__ == "__main__":
    unittest.main()
