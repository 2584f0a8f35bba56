# Target build: the firmware image for the RP2040 (ELF, BIN, UF2, map file).
set(CPU_FLAGS -mcpu=cortex-m0plus -mthumb)
# -fno-ipa-ra: GCC 12's Thumb-1 epilogue may free stack space by popping
# argument registers (pop {r0, r1, r2, ...}) from slots the function has
# reused, which interprocedural register allocation does not see: a caller in
# the same file then takes r0 as kept across the call. Seen with hr_lesen():
# hr_torimpuls() read its Stand through the edge count as a pointer.
set(FW_COMPILE_FLAGS ${CPU_FLAGS} -Os -g -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-use-cxa-atexit -fno-ipa-ra -fstack-usage -fcallgraph-info=su
    --specs=picolibc.specs)

# Boot block: assembled and linked on its own at its SRAM address, then sealed.
add_executable(boot2 ${CMAKE_SOURCE_DIR}/SRC/boot2.S)
target_compile_options(boot2 PRIVATE ${CPU_FLAGS})
target_link_options(boot2 PRIVATE ${CPU_FLAGS} -nostdlib -nostartfiles -T ${CMAKE_SOURCE_DIR}/ld/boot2.ld)
set_target_properties(boot2 PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${CMAKE_SOURCE_DIR}/ld/boot2.ld)
set(BOOT2_BIN ${CMAKE_BINARY_DIR}/boot2.bin)
set(BOOT2_SEALED ${CMAKE_BINARY_DIR}/boot2_sealed.bin)
add_custom_command(OUTPUT ${BOOT2_SEALED}
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:boot2> ${BOOT2_BIN}
  COMMAND ${Python3_EXECUTABLE} ${BILDWERKZEUG} seal ${BOOT2_BIN} ${BOOT2_SEALED}
  DEPENDS boot2 ${BILDWERKZEUG}
  COMMENT "Sealing the boot block with its CRC")
add_custom_target(boot2_sealed DEPENDS ${BOOT2_SEALED})
set(BOOT2_INCBIN ${CMAKE_BINARY_DIR}/boot2_sealed.S)
file(WRITE ${BOOT2_INCBIN} "  .section .boot2, \"ax\"\n  .incbin \"${BOOT2_SEALED}\"\n")
set_source_files_properties(${BOOT2_INCBIN} PROPERTIES OBJECT_DEPENDS ${BOOT2_SEALED})

add_executable(frequenzzaehler ${CMAKE_SOURCE_DIR}/SRC/cstartup_RP2040.cpp ${FIRMWARE_MODULE} ${BOOT2_INCBIN})
add_dependencies(frequenzzaehler boot2_sealed)
target_include_directories(frequenzzaehler PRIVATE ${CMAKE_SOURCE_DIR}/INC ${CMAKE_SOURCE_DIR}/INC/target)
target_compile_definitions(frequenzzaehler PRIVATE ${EINST_DEFINITIONEN})
target_compile_options(frequenzzaehler PRIVATE ${FW_COMPILE_FLAGS} $<$<COMPILE_LANGUAGE:CXX>:${STRENG}>)
set(IMAGE_LD ${CMAKE_SOURCE_DIR}/ld/image.ld)
target_link_options(frequenzzaehler PRIVATE ${CPU_FLAGS} --specs=picolibc.specs -nostartfiles -T ${IMAGE_LD}
  -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/frequenzzaehler.map)
set_target_properties(frequenzzaehler PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${IMAGE_LD})

set(FW_BIN ${CMAKE_BINARY_DIR}/frequenzzaehler.bin)
set(FW_UF2 ${CMAKE_BINARY_DIR}/frequenzzaehler.uf2)
add_custom_command(TARGET frequenzzaehler POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:frequenzzaehler> ${FW_BIN}
  COMMAND ${Python3_EXECUTABLE} ${BILDWERKZEUG} check-vectors ${FW_BIN}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/ram_code_pruefen.py $<TARGET_FILE:frequenzzaehler>
  COMMAND ${Python3_EXECUTABLE} ${BILDWERKZEUG} uf2 ${FW_BIN} ${FW_UF2}
  COMMAND ${CMAKE_SIZE} $<TARGET_FILE:frequenzzaehler>
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/speicherbericht.py --kurz ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:frequenzzaehler>
  BYPRODUCTS ${FW_BIN} ${FW_UF2}
  COMMENT "Image: BIN, vector table check, UF2")

message(STATUS "firmware image: ${CMAKE_BINARY_DIR}/frequenzzaehler.elf, .bin, .uf2 (flash the .uf2)")

# Test images on the chip: the firmware modules with mains of their own.
include(${CMAKE_SOURCE_DIR}/test/target/zieltest.cmake)
