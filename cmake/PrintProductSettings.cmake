# cmake -P cmake/PrintProductSettings.cmake: prints ProductSettings.cmake as
# "name=value;value" lines for scripts that must agree with the build.
include(${CMAKE_CURRENT_LIST_DIR}/ProductSettings.cmake)
foreach(variable HALVO_WARNING_FLAGS HALVO_APPLE_WARNING_FLAGS HALVO_APPLE_PRODUCTS HALVO_APPLE_DEFAULT_ARCHITECTURES)
  message(NOTICE "${variable}=${${variable}}")
endforeach()
foreach(product IN LISTS HALVO_APPLE_PRODUCTS)
  message(NOTICE "HALVO_APPLE_${product}_FRAMEWORKS=${HALVO_APPLE_${product}_FRAMEWORKS}")
  message(NOTICE "HALVO_APPLE_${product}_MACOS=${HALVO_APPLE_${product}_MACOS}")
endforeach()
