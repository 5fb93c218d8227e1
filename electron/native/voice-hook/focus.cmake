# Focus inspection: two modules of the host's add-on, each a static library of
# one object. focus-probe calls frontmost-probe, so it links it publicly: a
# host that links focus-probe gets both.
#
# Our compile settings (warnings, ARC off, the standard, our oldest macOS) are
# private; what passes on is what a host needs to link the modules: the
# include folder, the platform and the frameworks (halvo_apple_product).
add_library(frontmost-probe STATIC ${CMAKE_CURRENT_LIST_DIR}/src/focused_application_mac.mm)
target_include_directories(frontmost-probe PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/src> $<INSTALL_INTERFACE:include/halvo-voice>)
target_link_libraries(frontmost-probe PUBLIC halvo::platform halvo::accessibility
  PRIVATE $<BUILD_INTERFACE:halvo_warnings>)
halvo_apple_product(frontmost-probe focus)

add_library(focus-probe STATIC ${CMAKE_CURRENT_LIST_DIR}/src/focused_control_mac.mm)
target_link_libraries(focus-probe PUBLIC frontmost-probe halvo::platform halvo::accessibility
  PRIVATE $<BUILD_INTERFACE:halvo_warnings>)
halvo_apple_product(focus-probe focus)
