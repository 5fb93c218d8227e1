"""gyp's Mac flavour on Linux, for check_mac_makefiles.py only.

Python imports a sitecustomize module found on PYTHONPATH at start-up;
check_mac_makefiles.py puts this folder there when it runs node-gyp, so the gyp
that node-gyp starts (its own bundled copy) writes the Makefiles it would write
on a Mac. Nothing happens unless HALVO_GYP_MAC_FLAVOUR_SDK is set.

What is replaced, and why:
- gyp.common.GetFlavor answers 'mac' (it answers from sys.platform);
- gyp.xcode_emulation's Xcode version is fixed at Xcode 15.2 (build 15C500b,
  the Xcode that carries the macOS 14.2 SDK), which gyp otherwise asks
  `xcodebuild -version` or pkgutil for;
- the SDK look-ups gyp makes through `xcrun --sdk ... --show-sdk-path`
  answer the SDK root in HALVO_GYP_MAC_FLAVOUR_SDK (version 14.2).
Everything else is gyp's own code, as node-gyp runs it.
"""
import os

if os.environ.get("HALVO_GYP_MAC_FLAVOUR_SDK"):
    import gyp.common
    import gyp.xcode_emulation

    gyp.common.GetFlavor = lambda params: "mac"
    gyp.xcode_emulation.XCODE_VERSION_CACHE = ("1520", "15C500b")
    _answers = {
        "--show-sdk-path": os.environ["HALVO_GYP_MAC_FLAVOUR_SDK"],
        "--show-sdk-version": "14.2",
    }
    gyp.xcode_emulation.XcodeSettings._GetSdkVersionInfoItem = lambda self, sdk, item: _answers.get(item)
