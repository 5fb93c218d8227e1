# halvo::platform carries what every product target needs to see the platform:
# the real frameworks on Apple, GNUstep Base plus our stand-ins elsewhere.
# halvo::warnings carries the warning policy for our own sources.

find_package(Threads REQUIRED)

add_library(halvo_warnings INTERFACE)
add_library(halvo::warnings ALIAS halvo_warnings)
target_compile_options(halvo_warnings INTERFACE -Wall -Wextra -Werror)

# halvo_platform_base: flags, include paths and libraries only; stand-ins build on it.
add_library(halvo_platform_base INTERFACE)
add_library(halvo_platform INTERFACE)
add_library(halvo::platform ALIAS halvo_platform)
target_link_libraries(halvo_platform INTERFACE halvo_platform_base)

if(APPLE)
  target_compile_options(halvo_platform_base INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:-fno-objc-arc>)
  target_link_libraries(halvo_platform_base INTERFACE
    "-framework Foundation" "-framework CoreAudio" "-framework AppKit" "-framework ApplicationServices")
else()
  find_path(HALVO_GNUSTEP_INCLUDE Foundation/Foundation.h PATHS /usr/include/GNUstep /usr/local/include/GNUstep REQUIRED)
  find_library(HALVO_GNUSTEP_BASE gnustep-base REQUIRED)
  # GCC's own libobjc, which the g++ driver finds by name.
  set(HALVO_OBJC objc)
  set(HALVO_GNUSTEP_DEFINITIONS GNUSTEP GNUSTEP_BASE_LIBRARY=1 GNU_RUNTIME=1 _NATIVE_OBJC_EXCEPTIONS)
  target_compile_definitions(halvo_platform_base INTERFACE ${HALVO_GNUSTEP_DEFINITIONS})
  # CMake passes no -std for GNU Objective-C++, so the standard is set here.
  target_compile_options(halvo_platform_base INTERFACE
    $<$<COMPILE_LANGUAGE:OBJCXX>:-std=gnu++20 -fexceptions -fobjc-exceptions -fconstant-string-class=NSConstantString>)
  # Stand-ins first, so the platform's own header names resolve to them.
  target_include_directories(halvo_platform_base INTERFACE
    ${CMAKE_SOURCE_DIR}/electron/native/macos-stand-ins/include)
  target_include_directories(halvo_platform_base SYSTEM INTERFACE ${HALVO_GNUSTEP_INCLUDE})
  target_link_libraries(halvo_platform_base INTERFACE ${HALVO_GNUSTEP_BASE} ${HALVO_OBJC} Threads::Threads)
endif()

find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBUV IMPORTED_TARGET libuv)
endif()

# Platform services per product, real on Apple; off Apple the stand-ins define them.
if(APPLE)
  add_library(halvo_core_audio INTERFACE)
  target_link_libraries(halvo_core_audio INTERFACE "-framework CoreAudio")
  add_library(halvo::core_audio ALIAS halvo_core_audio)
  add_library(halvo_accessibility INTERFACE)
  target_link_libraries(halvo_accessibility INTERFACE "-framework ApplicationServices" "-framework AppKit")
  add_library(halvo::accessibility ALIAS halvo_accessibility)
endif()
