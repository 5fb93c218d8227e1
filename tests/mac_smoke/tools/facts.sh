# Sourced by the stand-ins of Apple's tools in this folder. They print, in the
# format of Apple's tool, what the file named by HALVO_MAC_TOOLS_FACTS says
# about a Mac build (tests/mac_smoke/mac-builds/*.facts); they never look
# inside the files they are given, which here are Linux builds. Lines:
#   archs|<file name pattern>|<architectures, as lipo names them>
#   minos|<file name pattern>|<oldest macOS in its LC_BUILD_VERSION>
#   links|<otool -L line: install name (compatibility version ..., current version ...)>
#   fails|<tool>|<what it says on standard error>
# Patterns are shell patterns matched against the file's base name; the first
# matching line counts.
facts=${HALVO_MAC_TOOLS_FACTS:?the stand-in tools need HALVO_MAC_TOOLS_FACTS}

# fact <kind> <file>: the value of the first line of that kind whose pattern matches the file.
fact() {
  local kind=$1 name=${2##*/} line pattern value
  while IFS= read -r line; do
    [[ $line == "$kind|"* ]] || continue
    line=${line#"$kind|"}
    pattern=${line%%|*} value=${line#*|}
    # shellcheck disable=SC2053
    if [[ $name == $pattern ]]; then printf '%s\n' "$value"; return 0; fi
  done <"$facts"
  return 1
}

# fails_as_asked <tool>: when the facts say this tool fails, say so and exit 1.
fails_as_asked() {
  local line
  while IFS= read -r line; do
    if [[ $line == "fails|$1|"* ]]; then
      printf '%s\n' "${line#"fails|$1|"}" >&2
      exit 1
    fi
  done <"$facts"
}

# has_arch <tool> <file> <arch>: exit 1 unless the file has that architecture.
has_arch() {
  local archs
  archs=$(fact archs "$2") || { echo "$1: $2: not a file of a Mac build the facts describe" >&2; exit 1; }
  [[ " $archs " == *" $3 "* ]] || { echo "$1: $2 does not contain architecture $3" >&2; exit 1; }
}

# build_version <file> <arch>: an LC_BUILD_VERSION load command as otool -l
# and vtool -show-build print one (field names of struct build_version_command,
# <mach-o/loader.h>; platform 1 is PLATFORM_MACOS).
build_version() {
  local minos
  minos=$(fact minos "$1") || { echo "no minos fact for $1" >&2; exit 1; }
  printf '%s (architecture %s):\n' "$1" "$2"
  printf 'Load command 9\n'
  printf '      cmd LC_BUILD_VERSION\n'
  printf '  cmdsize 24\n'
  printf ' platform 1\n'
  printf '    minos %s\n' "$minos"
  printf '      sdk 14.2\n'
  printf '   ntools 0\n'
}
