#!/usr/bin/env bash
# Checks the stand-in headers against Apple's macOS SDK, mechanically:
#  1. what g++ sees in the stand-ins (every constant's value and type, every
#     typedef, struct size, alignment and field offset, function and variable
#     type, macro) becomes static_asserts that clang compiles against the SDK
#     for arm64 and x86_64;
#  2. what only clang reads (nullability, Objective-C generics, property
#     attributes, availability) is compared declaration by declaration.
# The names come from the stand-in headers, so a new declaration is checked
# without a new line here. SDK: $HALVO_MACOS_SDK, else ../shared/macos-sdk.
set -euo pipefail
cd "$(dirname "$0")/.."

sdk=${HALVO_MACOS_SDK:-../shared/macos-sdk}
if [[ ! -d $sdk/System/Library/Frameworks/CoreAudio.framework ]]; then
  if [[ ${CI:-} == true ]]; then
    echo "stand-in fidelity: no macOS SDK at $sdk; CI needs one" >&2
    exit 1
  fi
  echo "stand-in fidelity: skipped, no macOS SDK at $sdk (set HALVO_MACOS_SDK to check)"
  exit 0
fi
sdk=$(cd "$sdk" && pwd)

include=$(pwd)/electron/native/macos-stand-ins/include
work=$(mktemp -d)
# KEEP_FIDELITY_WORK=1 keeps the generated probes and dumps for a look.
if [[ -n ${KEEP_FIDELITY_WORK:-} ]]; then
  echo "stand-in fidelity: generated files in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
generator=scripts/stand_in_fidelity.py

# The platform headers the product includes that a stand-in provides, read
# the same way on both sides.
{
  echo '#import <Foundation/Foundation.h>'
  grep -rhoE '^\s*#\s*(include|import)\s*<[^>]+>' electron/native/voice-media electron/native/voice-hook/src |
    sed -E 's/.*<([^>]+)>.*/\1/' | sort -u |
    while read -r header; do [[ ! -f $include/$header ]] || echo "#import <$header>"; done
} >"$work/headers.mm"

# The stand-ins as clang reads them off Apple (the same flags as the syntax check).
ln -s "$(dirname "$(g++ -print-file-name=include/objc/objc.h)")" "$work/objc"
clang++ -fsyntax-only -std=c++20 -x objective-c++ -fobjc-runtime=gcc -fno-objc-arc -fobjc-exceptions \
  -I"$include" -isystem /usr/include/GNUstep -isystem "$work" \
  -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_RUNTIME=1 \
  -Xclang -ast-dump "$work/headers.mm" >"$work/stand-ins.ast"

# The stand-ins as g++ builds the product against them.
gxx=(g++ -std=gnu++20 -x objective-c++ -fexceptions -fobjc-exceptions -fconstant-string-class=NSConstantString
  -I"$include" -isystem /usr/include/GNUstep -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_RUNTIME=1
  -D_NATIVE_OBJC_EXCEPTIONS)
# Stand-in headers those do not reach are read by name too, so none escapes
# the check (Apple has each under the same name, or the SDK side says so).
"${gxx[@]}" -E "$work/headers.mm" >"$work/reached"
comm -23 <(find "$include" -name '*.h' | sort) <(sed -nE 's/^# [0-9]+ "([^"]+)".*/\1/p' "$work/reached" | sort -u) |
  sed "s|^$include/|#import <|; s|\$|>|" >>"$work/headers.mm"
"${gxx[@]}" -E -dD "$work/headers.mm" >"$work/stand-ins.macros"

python3 "$generator" inventory "$work/stand-ins.ast" "$work/stand-ins.macros" "$include" >"$work/inventory.json"
python3 "$generator" probe "$work/inventory.json" >"$work/probe.mm"
"${gxx[@]}" -w "$work/probe.mm" -o "$work/probe" -lgnustep-base -lobjc
"$work/probe" >"$work/stand-ins.table"
python3 "$generator" asserts "$work/inventory.json" "$work/stand-ins.table" >"$work/asserts.mm"

status=0
for arch in arm64 x86_64; do
  target=(-target "$arch-apple-macos14.2" -isysroot "$sdk" -stdlib=libc++ -std=c++20 -x objective-c++ -fno-objc-arc)
  if ! clang++ "${target[@]}" -fsyntax-only -ferror-limit=0 "$work/asserts.mm" 2>"$work/asserts-$arch.log"; then
    echo "$arch: what g++ sees in the stand-ins, false against the SDK:" >&2
    grep -E 'error:' "$work/asserts-$arch.log" | sed "s|^|$arch: |" >&2 || cat "$work/asserts-$arch.log" >&2
    status=1
  fi
  clang++ "${target[@]}" -fsyntax-only -Xclang -ast-dump "$work/headers.mm" >"$work/sdk-$arch.ast"
  if ! python3 "$generator" annotations "$work/inventory.json" "$work/sdk-$arch.ast" >"$work/annotations-$arch.log"; then
    sed "s|^|$arch: |" "$work/annotations-$arch.log" >&2
    status=1
  fi
done

facts=$(wc -l <"$work/stand-ins.table")
asserted=$(grep -c '^static_assert' "$work/asserts.mm")
if [[ $status -eq 0 ]]; then
  echo "stand-in fidelity: $facts facts, $asserted assertions and every annotation match the SDK (arm64, x86_64)"
else
  echo "stand-in fidelity: the stand-in headers disagree with the SDK at $sdk (above); the SDK is right" >&2
fi
exit $status
