# scripts/build.sh and the top-level configuration: options never stick, bad
# options stop with one message each, plain `cmake <source>` builds the firmware.
add_test(NAME bau_optionen COMMAND bash ${CMAKE_SOURCE_DIR}/test/bau_test.sh)
set_tests_properties(bau_optionen PROPERTIES TIMEOUT 300)

add_test(NAME readme_messwerte COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/test/test_readme_messwerte.py)

# README.md and docs/: relative links lead to a file and heading, stamps of measured blocks are commits of this history
add_test(NAME doku COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/test/test_doku.py)
