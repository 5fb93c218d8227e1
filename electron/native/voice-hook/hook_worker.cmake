# hook-worker: the global input hook on its own thread, a module of the host's
# add-on (a static library of one object). It compiles against libuv's
# headers only: inside the add-on,
# libuv comes from the host's runtime, so only test and benchmark programs link
# libuv itself (halvo::libuv).

# halvo::uiohook: a real libuiohook 1.2 where pkg-config knows one (a host
# points at its build with PKG_CONFIG_PATH or CMAKE_PREFIX_PATH), else our
# stand-in. A 1.3 library fails to compile here, by design: its dispatcher and
# logger signatures differ.
if(PkgConfig_FOUND)
  pkg_check_modules(UIOHOOK IMPORTED_TARGET GLOBAL uiohook)
endif()
if(UIOHOOK_FOUND)
  # The installed package finds the same pkg-config modules again.
  set_property(GLOBAL APPEND PROPERTY HALVO_PKG_CONFIG_DEPENDENCIES "UIOHOOK=uiohook")
  add_library(halvo_uiohook INTERFACE)
  target_link_libraries(halvo_uiohook INTERFACE PkgConfig::UIOHOOK)
  add_library(halvo::uiohook ALIAS halvo_uiohook)
  include(${CMAKE_CURRENT_LIST_DIR}/uiohook_static.cmake)
elseif(TARGET halvo_stand_in_uiohook)
  add_library(halvo::uiohook ALIAS halvo_stand_in_uiohook)
  # Tests and measured programs that drive the stand-in's controls exist only then.
  set_property(GLOBAL PROPERTY HALVO_UIOHOOK_STAND_IN ON)
else()
  message(FATAL_ERROR "hook-worker needs libuiohook 1.2 (pkg-config module 'uiohook')")
endif()
if(UIOHOOK_FOUND)
  message(STATUS "libuiohook: ${UIOHOOK_VERSION}")
else()
  message(STATUS "libuiohook: stand-in")
endif()

# libuv's headers for the module; on Apple the host runtime's (HALVO_LIBUV_INCLUDE_DIR).
add_library(halvo_libuv_headers INTERFACE)
if(TARGET PkgConfig::LIBUV)
  target_include_directories(halvo_libuv_headers INTERFACE ${LIBUV_INCLUDE_DIRS})
  # An alias of the directory-scoped imported target would not reach tests/ and bench/.
  add_library(halvo_libuv INTERFACE)
  target_link_libraries(halvo_libuv INTERFACE PkgConfig::LIBUV)
  add_library(halvo::libuv ALIAS halvo_libuv)
else()
  find_path(HALVO_LIBUV_INCLUDE_DIR uv.h PATH_SUFFIXES node REQUIRED)
  target_include_directories(halvo_libuv_headers INTERFACE ${HALVO_LIBUV_INCLUDE_DIR})
endif()

add_library(hook-worker STATIC ${CMAKE_CURRENT_LIST_DIR}/src/uiohook_worker.cpp)
target_include_directories(hook-worker PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/src> $<INSTALL_INTERFACE:include/halvo-voice>)
# libuiohook passes on (its header is in ours, and the host links it); libuv's
# headers and our compile settings stay with our source.
target_link_libraries(hook-worker
  PUBLIC halvo::uiohook
  PRIVATE $<BUILD_INTERFACE:halvo_libuv_headers> $<BUILD_INTERFACE:halvo_warnings>)
halvo_apple_product(hook-worker hook_worker)
# Off Apple the run-loop calls that start and stop serve while they wait come
# from the Core Foundation stand-in.
if(NOT APPLE)
  target_link_libraries(hook-worker PRIVATE halvo_stand_in_foundation)
endif()
