# The capture model of the least-squares evaluation (not a test): a program
# that scripts/measure.sh runs for the benchmark of both methods.
add_executable(hr_modell ${CMAKE_SOURCE_DIR}/test/hr_modell.cpp)
target_link_libraries(hr_modell PRIVATE fw_host)
target_compile_options(hr_modell PRIVATE -O2 -Wall -Wextra -Werror)
find_package(Threads REQUIRED)
target_link_libraries(hr_modell PRIVATE Threads::Threads)
