# Settings the build and scripts/check-sdk.sh share, so the check compiles and
# links each product the way CMake builds it on a Mac. Plain variables only:
# this file is also read in script mode (cmake -P cmake/PrintProductSettings.cmake).

# Our own sources build with these; clang on Apple and g++ elsewhere accept them.
set(HALVO_WARNING_FLAGS -Wall -Wextra -Werror)
# On Apple (clang) also: a call newer than a product's oldest macOS must sit
# behind @available, however old the call (clang checks only 10.13+ ones by default).
set(HALVO_APPLE_WARNING_FLAGS -Wunguarded-availability)

# Per product on Apple: the frameworks it links and the oldest macOS it runs on.
# The helper needs process taps, which exist from macOS 14.2 on.
set(HALVO_APPLE_helper_FRAMEWORKS Foundation CoreAudio)
set(HALVO_APPLE_helper_MACOS 14.2)
# The add-on's modules load inside Electron, so they run wherever Electron does:
# macOS 12 and later for current Electron releases.
set(HALVO_APPLE_focus_FRAMEWORKS Foundation ApplicationServices AppKit)
set(HALVO_APPLE_focus_MACOS 12.0)
# libuv and libuiohook come with the add-on; the worker itself needs Core
# Foundation's run loop, which start and stop keep turning while they wait.
set(HALVO_APPLE_hook_worker_FRAMEWORKS CoreFoundation)
set(HALVO_APPLE_hook_worker_MACOS 12.0)

set(HALVO_APPLE_PRODUCTS helper focus hook_worker)

# Both Mac architectures unless the user chose otherwise.
set(HALVO_APPLE_DEFAULT_ARCHITECTURES arm64 x86_64)
