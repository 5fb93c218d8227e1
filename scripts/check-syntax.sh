#!/usr/bin/env bash
# Reads every product source with clang's front end, as Apple's compiler would,
# so nothing slips in that only g++ accepts. Off Apple the stand-ins and
# GNUstep stand in for the frameworks.
set -euo pipefail
cd "$(dirname "$0")/.."

gnustep_include=/usr/include/GNUstep
# Only GCC's objc/ headers: the rest of GCC's include folder is GCC's own intrinsics.
objc_include=$(mktemp -d)
trap 'rm -rf "$objc_include"' EXIT
ln -s "$(dirname "$(g++ -print-file-name=include/objc/objc.h)")" "$objc_include/objc"
# Linux target: availability marks in the stand-ins only bite on a macOS
# target, and glibc's and GNUstep's headers do not parse as one (clang makes
# __nonnull a keyword there, which glibc uses as a macro). Deployment targets
# are checked where the SDK is compiled for the Mac.
common=(-fsyntax-only -std=c++20 -Wall -Wextra -Werror
  -Ielectron/native/macos-stand-ins/include
  -isystem "$gnustep_include" -isystem "$objc_include"
  -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_RUNTIME=1)

extra_includes=()
[[ -d electron/native/macos-stand-ins/uiohook/include ]] && extra_includes+=(-isystem electron/native/macos-stand-ins/uiohook/include)

status=0
while IFS= read -r source; do
  case "$source" in
    *.mm) flags=(-x objective-c++ -fobjc-runtime=gcc -fno-objc-arc -fobjc-exceptions) ;;
    *) flags=(-x c++) ;;
  esac
  if ! clang++ "${common[@]}" "${extra_includes[@]}" "${flags[@]}" -Ielectron/native/voice-media "$source"; then
    echo "clang syntax check failed: $source" >&2
    status=1
  fi
done < <(find electron/native/voice-media electron/native/voice-hook/src -name '*.mm' -o -name '*.cpp' | sort)
[[ $status -eq 0 ]] && echo "clang syntax check: all product sources pass"
exit $status
