# Configured without a preset and without a toolchain file, as Pico users do
# by habit (`mkdir build && cd build && cmake .. && make`): build the firmware
# image with the cross toolchain, as the target preset does. -DHOST_TESTS=ON
# (set by the host preset) builds the host unit tests instead.
option(HOST_TESTS "host build: unit tests against the simulated register bus" OFF)
if(NOT HOST_TESTS AND NOT DEFINED CMAKE_TOOLCHAIN_FILE)
  find_program(ARM_NONE_EABI_GXX arm-none-eabi-g++)
  if(NOT ARM_NONE_EABI_GXX)
    message(FATAL_ERROR "arm-none-eabi-g++ not found. `scripts/build.sh` installs the cross toolchain "
            "(scripts/install.sh build) and builds the firmware into build/target; "
            "or install it yourself and run cmake again.")
  endif()
  set(CMAKE_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/arm-none-eabi.cmake)
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "build type of the firmware image")
  endif()
endif()
