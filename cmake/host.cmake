# Host build: the firmware modules against the simulated register bus, with
# GoogleTest under CTest.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# The firmware modules as a library; main() is renamed so the test runner
# can have its own.
add_library(fw_host STATIC ${FIRMWARE_MODULE} ${CMAKE_SOURCE_DIR}/test/fakes/sim_bus.cpp ${CMAKE_SOURCE_DIR}/test/fakes/lcd_fake.cpp)
target_include_directories(fw_host PUBLIC ${CMAKE_SOURCE_DIR}/INC ${CMAKE_SOURCE_DIR}/test/fakes)
target_compile_definitions(fw_host PUBLIC ${EINST_DEFINITIONEN})
target_compile_options(fw_host PRIVATE ${STRENG})
set_source_files_properties(${CMAKE_SOURCE_DIR}/SRC/main_rp2040.cpp PROPERTIES COMPILE_DEFINITIONS main=firmware_main)

# One test program per file, so that every file starts with the firmware's
# variables at their initial values.
file(GLOB HOST_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/test/test_*.cpp)
foreach(quelle IN LISTS HOST_TESTS)
  get_filename_component(name ${quelle} NAME_WE)
  add_executable(${name} ${quelle})
  target_link_libraries(${name} PRIVATE fw_host GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endforeach()

add_test(NAME bildwerkzeug_selftest COMMAND ${Python3_EXECUTABLE} ${BILDWERKZEUG} selftest)
add_test(NAME ram_code_selftest COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/ram_code_pruefen.py selftest)

# Further host test groups (fuzzing, tool checks) add themselves here.
file(GLOB HOST_EXTRAS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/test/*.cmake)
foreach(extra IN LISTS HOST_EXTRAS)
  include(${extra})
endforeach()
