# Target test image zieltest.elf: the firmware modules (main renamed) with the
# main of test/target/zieltest.cpp, linked like the firmware image.
add_library(zieltest_module OBJECT ${FIRMWARE_MODULE})
target_include_directories(zieltest_module PRIVATE ${CMAKE_SOURCE_DIR}/INC ${CMAKE_SOURCE_DIR}/INC/target)
target_compile_definitions(zieltest_module PRIVATE ${EINST_DEFINITIONEN} main=firmware_main)
target_compile_options(zieltest_module PRIVATE ${FW_COMPILE_FLAGS} ${STRENG})

add_executable(zieltest ${CMAKE_SOURCE_DIR}/test/target/zieltest.cpp ${CMAKE_SOURCE_DIR}/SRC/cstartup_RP2040.cpp
  $<TARGET_OBJECTS:zieltest_module> ${BOOT2_INCBIN})
add_dependencies(zieltest boot2_sealed)
target_include_directories(zieltest PRIVATE ${CMAKE_SOURCE_DIR}/INC ${CMAKE_SOURCE_DIR}/INC/target)
target_compile_definitions(zieltest PRIVATE ${EINST_DEFINITIONEN})
target_compile_options(zieltest PRIVATE ${FW_COMPILE_FLAGS} ${STRENG})
target_link_options(zieltest PRIVATE ${CPU_FLAGS} --specs=picolibc.specs -nostartfiles -T ${IMAGE_LD} -Wl,--gc-sections)
set_target_properties(zieltest PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${IMAGE_LD})
