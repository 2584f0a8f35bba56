# Fuzz run of the value texts under AddressSanitizer and UndefinedBehaviorSanitizer:
# the firmware modules compiled again with the sanitizers, a fixed count of
# random inputs, so the run takes the same bounded time in every CI run.
get_target_property(FUZZ_MODULE fw_host SOURCES)
add_executable(fuzz_format ${CMAKE_SOURCE_DIR}/test/fuzz/fuzz_format.cpp ${FUZZ_MODULE})
target_include_directories(fuzz_format PRIVATE ${CMAKE_SOURCE_DIR}/INC ${CMAKE_SOURCE_DIR}/test/fakes)
target_compile_definitions(fuzz_format PRIVATE ${EINST_DEFINITIONEN})
set(FUZZ_SANITIZER -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_compile_options(fuzz_format PRIVATE ${FUZZ_SANITIZER} -O1 -g)
target_link_options(fuzz_format PRIVATE ${FUZZ_SANITIZER})
add_test(NAME fuzz_format COMMAND fuzz_format 1000000 1)
set_tests_properties(fuzz_format PROPERTIES TIMEOUT 120
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
