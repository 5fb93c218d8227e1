# The Core Foundation subset and the pool calls on GNUstep. A file of its own so
# that a project building only the hook worker (the real-libuiohook suite) can
# take it without the rest of the stand-ins.
add_library(halvo_stand_in_foundation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/core-foundation/core_foundation.mm
  ${CMAKE_CURRENT_LIST_DIR}/core-foundation/run_loop.mm
  ${CMAKE_CURRENT_LIST_DIR}/objc-runtime/autorelease_pool.mm)
target_include_directories(halvo_stand_in_foundation PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}>)
target_link_libraries(halvo_stand_in_foundation PUBLIC halvo_platform_base PRIVATE $<BUILD_INTERFACE:halvo_warnings>)
