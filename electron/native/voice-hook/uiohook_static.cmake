# A static libuiohook needs the platform libraries it was built on, and its
# uiohook.pc lists none of them (no Libs.private either, so pkg-config --static
# does not help). They are the ones libuiohook 1.2's own CMakeLists links.
# Included by hook_worker.cmake once pkg-config has found the library.
set(halvo_uiohook_static FALSE)
foreach(library ${UIOHOOK_LINK_LIBRARIES})
  if(library MATCHES "\\${CMAKE_STATIC_LIBRARY_SUFFIX}$")
    set(halvo_uiohook_static TRUE)
  endif()
endforeach()
if(NOT halvo_uiohook_static)
  return()
endif()

if(APPLE)
  find_package(Threads REQUIRED)
  target_link_libraries(halvo_uiohook INTERFACE
    "-framework Carbon" "-framework ApplicationServices" "-framework IOKit" "-framework AppKit"
    objc Threads::Threads)
else()
  # X11 and XTest (with XRecord) it always needs; the others follow its build
  # options, on by default, so each is added where this machine has it.
  pkg_check_modules(UIOHOOK_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(halvo_uiohook INTERFACE PkgConfig::UIOHOOK_X11)
  set_property(GLOBAL APPEND PROPERTY HALVO_PKG_CONFIG_DEPENDENCIES "UIOHOOK_X11=x11,xtst")
  foreach(module xkbcommon-x11 x11-xcb xkbfile xt xinerama)
    string(MAKE_C_IDENTIFIER "UIOHOOK_${module}" prefix)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
    if(${prefix}_FOUND)
      target_link_libraries(halvo_uiohook INTERFACE PkgConfig::${prefix})
      set_property(GLOBAL APPEND PROPERTY HALVO_PKG_CONFIG_DEPENDENCIES "${prefix}=${module}")
    endif()
  endforeach()
endif()
message(STATUS "libuiohook is static: its platform libraries are linked too")
