import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import link_stubs  # noqa: E402

FIXTURE_SDK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "sdk")


class ExportsOfAFramework(unittest.TestCase):
    def exports(self, arch, macos="13.0"):
        sdk = link_stubs.Sdk(FIXTURE_SDK)
        return sdk.exports(sdk.framework("Umbrella"), f"{arch}-macos", macos)

    def test_each_symbol_is_credited_to_the_library_that_holds_it(self):
        cases = [
            # symbol, architecture, oldest macOS, holder (None: not exported)
            ("_UmbrellaCall", "arm64", "13.0", "Umbrella"),
            ("_UmbrellaCall", "x86_64", "13.0", "Umbrella"),
            ("_OBJC_CLASS_$_UmbrellaThing", "arm64", "13.0", "Umbrella"),
            ("_OBJC_METACLASS_$_UmbrellaThing", "x86_64", "13.0", "Umbrella"),
            ("_OBJC_IVAR_$_UmbrellaThing._count", "arm64", "13.0", "Umbrella"),
            ("_UmbrellaThing", "arm64", "13.0", None),
            # re-exported: an inlined sub-framework and a library in its own stub
            ("_InnerCall", "arm64", "13.0", "Inner"),
            ("_shared_call", "x86_64", "13.0", "libshared.B"),
            # per architecture
            ("_UmbrellaArmOnly", "arm64", "13.0", "Umbrella"),
            ("_UmbrellaArmOnly", "x86_64", "13.0", None),
            ("_UmbrellaWeak", "arm64", "13.0", "Umbrella"),
            # hidden from clients built for exactly macOS 12.0
            ("_UmbrellaRetired", "arm64", "12.0", None),
            ("_UmbrellaRetired", "arm64", "12", None),
            ("_UmbrellaRetired", "arm64", "13.0", "Umbrella"),
            ("$ld$hide$os12.0$_UmbrellaRetired", "arm64", "13.0", None),
        ]
        for symbol, arch, macos, holder in cases:
            with self.subTest(symbol=symbol, arch=arch, macos=macos):
                exports, _ = self.exports(arch, macos)
                self.assertEqual(exports.get(symbol), holder)

    def test_a_reexported_library_without_a_stub_is_reported_not_dropped(self):
        _, missing = self.exports("arm64")
        self.assertEqual(missing, ["/usr/lib/libnowhere.dylib"])
        _, missing = self.exports("x86_64")
        self.assertEqual(missing, [])


class ReadingStubs(unittest.TestCase):
    def test_other_stub_formats_are_refused(self):
        sdk = link_stubs.Sdk(FIXTURE_SDK)
        with self.assertRaisesRegex(link_stubs.StubError, "not a version 4"):
            sdk.framework("Old")

    def test_an_absent_framework_is_an_error(self):
        with self.assertRaisesRegex(link_stubs.StubError, "no link stub"):
            link_stubs.Sdk(FIXTURE_SDK).framework("Missing")

    def test_install_names_map_to_the_sdk_layout(self):
        cases = [
            ("/System/Library/Frameworks/AppKit.framework/Versions/C/AppKit",
             "System/Library/Frameworks/AppKit.framework/AppKit.tbd"),
            ("/System/Library/Frameworks/ApplicationServices.framework/Versions/A/Frameworks/"
             "HIServices.framework/Versions/A/HIServices",
             "System/Library/Frameworks/ApplicationServices.framework/Frameworks/HIServices.framework/HIServices.tbd"),
            ("/usr/lib/libobjc.A.dylib", "usr/lib/libobjc.A.tbd"),
        ]
        for install_name, relative in cases:
            with self.subTest(install_name=install_name):
                self.assertEqual(link_stubs.stub_path_for("/sdk", install_name), os.path.join("/sdk", relative))


if __name__ == "__main__":
    unittest.main()
