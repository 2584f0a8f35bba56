# Host side of the target format table: format_tabelle_host prints the texts
# the target test image (test/target/zieltest.cmake) writes into RAM.
add_executable(format_tabelle_host ${CMAKE_SOURCE_DIR}/test/target/format_tabelle_host.cpp)
target_link_libraries(format_tabelle_host PRIVATE fw_host)
target_compile_options(format_tabelle_host PRIVATE -Wall -Wextra -Werror)
