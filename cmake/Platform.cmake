# halvo::platform carries what every product target needs to see the platform:
# the real frameworks on Apple, GNUstep Base plus our stand-ins elsewhere. It is
# a usage requirement, so it holds only what code that includes the
# platform's headers needs (include paths, definitions, libraries).
#
# halvo::warnings carries the compile settings of our own sources: our
# warnings (-Werror only where HALVO_WERROR is on), manual reference counting
# on Apple, and the language standard of GNU Objective-C++. Every target of
# ours links it PRIVATE, the exported ones through $<BUILD_INTERFACE:...>, so
# none of it reaches a host's sources or the installed package.

find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/ProductSettings.cmake)

# Our own builds and CI stop at any warning in our sources; a host's build of
# them does not, so that a newer compiler's new warning cannot break it.
option(HALVO_WERROR "Treat warnings in our own sources as errors" ${PROJECT_IS_TOP_LEVEL})

add_library(halvo_warnings INTERFACE)
add_library(halvo::warnings ALIAS halvo_warnings)
set(halvo_warning_flags ${HALVO_WARNING_FLAGS})
if(NOT HALVO_WERROR)
  list(REMOVE_ITEM halvo_warning_flags -Werror)
endif()
target_compile_options(halvo_warnings INTERFACE ${halvo_warning_flags})

# halvo_platform_base: include paths, definitions and libraries only; stand-ins build on it.
add_library(halvo_platform_base INTERFACE)
add_library(halvo_platform INTERFACE)
add_library(halvo::platform ALIAS halvo_platform)
target_link_libraries(halvo_platform INTERFACE halvo_platform_base)

if(APPLE)
  # Frameworks come per product (halvo_apple_product below), so each links only
  # what it uses. Our Objective-C++ counts references by hand; a host's own
  # sources keep whatever they choose (ARC or not).
  target_compile_options(halvo_warnings INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:-fno-objc-arc>)
else()
  find_path(HALVO_GNUSTEP_INCLUDE Foundation/Foundation.h PATHS /usr/include/GNUstep /usr/local/include/GNUstep REQUIRED)
  find_library(HALVO_GNUSTEP_BASE gnustep-base REQUIRED)
  # GCC's own libobjc, which the g++ driver finds by name.
  set(HALVO_OBJC objc)
  set(HALVO_GNUSTEP_DEFINITIONS GNUSTEP GNUSTEP_BASE_LIBRARY=1 GNU_RUNTIME=1 _NATIVE_OBJC_EXCEPTIONS)
  target_compile_definitions(halvo_platform_base INTERFACE ${HALVO_GNUSTEP_DEFINITIONS})
  # What GNUstep's headers need of Objective-C++ code (gnustep-config --objc-flags).
  target_compile_options(halvo_platform_base INTERFACE
    $<$<COMPILE_LANGUAGE:OBJCXX>:-fexceptions -fobjc-exceptions -fconstant-string-class=NSConstantString>)
  # CMake passes no -std for GNU Objective-C++, so our standard is set here, for our sources.
  target_compile_options(halvo_warnings INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:-std=gnu++20>)
  # Stand-ins first, so the platform's own header names resolve to them.
  target_include_directories(halvo_platform_base INTERFACE
    $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/../electron/native/macos-stand-ins/include>
    $<INSTALL_INTERFACE:include/halvo-voice/stand-ins>)
  target_include_directories(halvo_platform_base SYSTEM INTERFACE ${HALVO_GNUSTEP_INCLUDE})
  target_link_libraries(halvo_platform_base INTERFACE ${HALVO_GNUSTEP_BASE} ${HALVO_OBJC} Threads::Threads)
endif()

find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBUV IMPORTED_TARGET libuv)
endif()

# Platform services per product: off Apple the stand-ins define them; on Apple
# they are the frameworks, which halvo_apple_product links.
if(APPLE)
  add_library(halvo_core_audio INTERFACE)
  add_library(halvo::core_audio ALIAS halvo_core_audio)
  add_library(halvo_accessibility INTERFACE)
  add_library(halvo::accessibility ALIAS halvo_accessibility)
endif()

# Both Mac architectures unless the user chose some, and only when this is the
# top-level project: inside a host's build, the host's choice (or CMake's
# native default) holds for our targets too. Set after project(), so it only
# seeds the targets' OSX_ARCHITECTURES; compiler checks ran native.
if(APPLE AND PROJECT_IS_TOP_LEVEL AND NOT CMAKE_OSX_ARCHITECTURES)
  set(CMAKE_OSX_ARCHITECTURES ${HALVO_APPLE_DEFAULT_ARCHITECTURES})
endif()

# halvo_apple_product(<target> <product>): on Apple, the product's frameworks
# and its own oldest macOS (ProductSettings.cmake). The helper needs 14.2 for
# process taps while the add-on's modules must load on every macOS Electron
# runs on, so one global CMAKE_OSX_DEPLOYMENT_TARGET cannot serve both. The
# per-target flag comes after CMake's global one, and clang takes the last.
function(halvo_apple_product target product)
  if(NOT APPLE)
    return()
  endif()
  if(NOT DEFINED HALVO_APPLE_${product}_MACOS)
    message(FATAL_ERROR "halvo_apple_product: no settings for product '${product}'")
  endif()
  foreach(framework IN LISTS HALVO_APPLE_${product}_FRAMEWORKS)
    target_link_libraries(${target} PUBLIC "-framework ${framework}")
  endforeach()
  set(minimum "-mmacosx-version-min=${HALVO_APPLE_${product}_MACOS}")
  target_compile_options(${target} PRIVATE ${minimum}
    "$<$<COMPILE_LANG_AND_ID:CXX,Clang,AppleClang>:${HALVO_APPLE_WARNING_FLAGS}>"
    "$<$<COMPILE_LANG_AND_ID:OBJCXX,Clang,AppleClang>:${HALVO_APPLE_WARNING_FLAGS}>")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    target_link_options(${target} PRIVATE ${minimum})
  endif()
  set_target_properties(${target} PROPERTIES XCODE_ATTRIBUTE_MACOSX_DEPLOYMENT_TARGET ${HALVO_APPLE_${product}_MACOS})
endfunction()
