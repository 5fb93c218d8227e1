# Focus inspection: two object modules of the host's add-on. Object files do
# not travel through object libraries, so whatever links focus-probe links
# frontmost-probe too, as the add-on does with all its modules.
add_library(frontmost-probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/src/focused_application_mac.mm)
target_include_directories(frontmost-probe PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/src> $<INSTALL_INTERFACE:include/halvo-voice>)
target_link_libraries(frontmost-probe PUBLIC halvo::platform halvo::accessibility PRIVATE halvo::warnings)
halvo_apple_product(frontmost-probe focus)

add_library(focus-probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/src/focused_control_mac.mm)
target_link_libraries(focus-probe PUBLIC frontmost-probe halvo::platform halvo::accessibility PRIVATE halvo::warnings)
halvo_apple_product(focus-probe focus)
