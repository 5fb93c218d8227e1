# Included before project(). Objective-C++ off Apple must be GCC's: clang's
# Objective-C++ on GCC's runtime compiles but breaks C++ exception unwinding at
# run time.
if(NOT APPLE AND NOT CMAKE_OBJCXX_COMPILER)
  find_program(HALVO_GXX NAMES g++ REQUIRED)
  set(CMAKE_OBJCXX_COMPILER "${HALVO_GXX}")
endif()
