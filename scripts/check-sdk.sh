#!/usr/bin/env bash
# Compiles every product source against Apple's macOS SDK for arm64 and x86_64
# (the helper for macOS 14.2, the add-on modules for macOS 12.0) with our
# warnings as errors, and checks that each product's objects would link:
# every undefined symbol comes from a framework CMake links it with on Apple,
# the C/C++ runtime, or libuv/libuiohook for the hook worker. The helper's
# sources that use HALVO_RESPONSIBLE_APP_LOOKUP are also compiled with it off,
# and must then name the private function nowhere (on, one must). Then configures
# the project for Apple, to check CMake gives each product those settings, and
# two host projects (add_subdirectory, and the HalvoVoice package that
# `cmake --install` makes), to check none of our settings reach a host's
# sources and no object file is installed (scripts/sdk_check/cmake_apple.py).
#
#   HALVO_MACOS_SDK   SDK root; default ../shared/macos-sdk beside the
#                     checkout, else (on a Mac) $(xcrun --show-sdk-path)
#   HALVO_LIBUV_INCLUDE, HALVO_UIOHOOK_INCLUDE
#                     folders holding uv.h and uiohook.h; default Debian's
#                     libuv and the libuiohook 1.2 source beside the checkout
#                     (else our stand-in's uiohook.h)
#
# Without an SDK root the check is skipped, except in CI (CI=true), where
# that fails the run. Extra arguments go to scripts/sdk_check/check.py
# (--arch arm64, --quiet, --objects DIR, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

sdk=${HALVO_MACOS_SDK:-}
if [[ -z $sdk ]]; then
  if [[ -d ../shared/macos-sdk ]]; then
    sdk=../shared/macos-sdk
  elif command -v xcrun >/dev/null 2>&1; then
    sdk=$(xcrun --show-sdk-path)
  fi
fi
if [[ -z $sdk || ! -d $sdk/System/Library/Frameworks ]]; then
  where=${sdk:-"none found (set HALVO_MACOS_SDK)"}
  if [[ ${CI:-} == true ]]; then
    echo "SDK check FAILED: no macOS SDK root: $where" >&2
    exit 1
  fi
  echo "SDK check skipped: no macOS SDK root: $where"
  exit 0
fi

libuv_include=${HALVO_LIBUV_INCLUDE:-$(pkg-config --variable=includedir libuv 2>/dev/null || echo /usr/include)}
uiohook_include=${HALVO_UIOHOOK_INCLUDE:-}
if [[ -z $uiohook_include ]]; then
  uiohook_include=electron/native/macos-stand-ins/uiohook/include
  [[ -f ../shared/libuiohook-1.2/include/uiohook.h ]] && uiohook_include=../shared/libuiohook-1.2/include
fi

echo "SDK check: $sdk; uv.h from $libuv_include, uiohook.h from $uiohook_include"
# The check's own tests first: a check that passes everything proves nothing.
if ! self_test=$(python3 -m unittest discover -s scripts/sdk_check/tests 2>&1); then
  echo "$self_test" >&2
  echo "SDK check FAILED: its own tests fail" >&2
  exit 1
fi
echo "SDK check's own tests: $(grep -E '^Ran [0-9]+ tests' <<<"$self_test"), $(tail -n 1 <<<"$self_test")"
status=0
python3 scripts/sdk_check/check.py --sdk "$sdk" \
  --libuv-include "$libuv_include" --uiohook-include "$uiohook_include" --jobs "${HALVO_SDK_JOBS:-2}" "$@" || status=1
# The same settings as CMake applies them on a Mac (configured, not built).
python3 scripts/sdk_check/cmake_apple.py "$sdk" "$libuv_include" "$uiohook_include" || status=1
exit $status
