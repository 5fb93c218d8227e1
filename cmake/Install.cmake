# cmake --install <build> --prefix <P>: the helper in P/bin, the modules'
# headers in P/include/halvo-voice, the modules as static libraries in
# P/lib/halvo-voice, and a CMake package, so that find_package(HalvoVoice)
# gives a host the imported targets HalvoVoice::hook-worker,
# HalvoVoice::focus-probe and HalvoVoice::frontmost-probe.
#
# Included only when HALVO_INSTALL is on: by default when this repository is
# the top-level project, never inside a host's build unless the host asks.
# Libraries and files only, never object files: CMake's Xcode generator
# refuses to install objects when CMAKE_OSX_ARCHITECTURES names several
# architectures (our default), and the libraries hold the same objects.
#
# Off Apple the modules link our stand-ins of the Mac frameworks and of
# libuiohook, so an install made here carries them too, in folders of their
# own (include/halvo-voice/stand-ins, lib/halvo-voice/stand-ins) and their own
# install component, HalvoVoiceStandIns. They exist only in a build made off
# Apple: a Mac build has no such targets, and nothing of them can end up in
# what a host ships.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(halvo_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/HalvoVoice)
set(halvo_library_dir ${CMAKE_INSTALL_LIBDIR}/halvo-voice)

if(TARGET halvo-voice-media)
  install(TARGETS halvo-voice-media RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT HalvoVoice)
endif()

install(FILES
  ${PROJECT_SOURCE_DIR}/electron/native/voice-hook/src/uiohook_worker.h
  ${PROJECT_SOURCE_DIR}/electron/native/voice-hook/src/focused_control_mac.h
  ${PROJECT_SOURCE_DIR}/electron/native/voice-hook/src/focused_application_mac.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/halvo-voice COMPONENT HalvoVoice)

# The modules and the interface targets their usage requirements name. Our
# compile settings (halvo_warnings) and libuv's headers are not among them:
# the modules use them through $<BUILD_INTERFACE:...> only.
set(halvo_exported hook-worker focus-probe frontmost-probe halvo_platform halvo_platform_base)
foreach(target halvo_uiohook halvo_core_audio halvo_accessibility)
  if(TARGET ${target})
    list(APPEND halvo_exported ${target})
  endif()
endforeach()
install(TARGETS ${halvo_exported} EXPORT HalvoVoiceTargets
  ARCHIVE DESTINATION ${halvo_library_dir} COMPONENT HalvoVoice)

if(NOT APPLE)
  set(halvo_stand_ins halvo_stand_in_foundation halvo_stand_in_accessibility)
  if(NOT TARGET halvo_uiohook)
    list(APPEND halvo_stand_ins halvo_stand_in_uiohook)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/electron/native/macos-stand-ins/uiohook/include/
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/halvo-voice/stand-ins/uiohook COMPONENT HalvoVoiceStandIns)
  endif()
  install(TARGETS ${halvo_stand_ins} EXPORT HalvoVoiceTargets
    ARCHIVE DESTINATION ${halvo_library_dir}/stand-ins COMPONENT HalvoVoiceStandIns)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/electron/native/macos-stand-ins/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/halvo-voice/stand-ins COMPONENT HalvoVoiceStandIns)
endif()

install(EXPORT HalvoVoiceTargets NAMESPACE HalvoVoice:: DESTINATION ${halvo_package_dir}
  COMPONENT HalvoVoice)

get_property(HALVO_PKG_CONFIG_DEPENDENCIES GLOBAL PROPERTY HALVO_PKG_CONFIG_DEPENDENCIES)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/HalvoVoiceConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/HalvoVoiceConfig.cmake INSTALL_DESTINATION ${halvo_package_dir})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/HalvoVoiceConfig.cmake
  DESTINATION ${halvo_package_dir} COMPONENT HalvoVoice)
