# Build options: EINSTELLUNGEN (NAME=default ...) become cache entries
# EINST_<NAME> and the list EINST_DEFINITIONEN of compile definitions.
#
# A bad value stops the configuration here, with one message per bad option,
# before anything is compiled:
# - an unknown EINST_ name (a typo would otherwise build the default silently);
# - a value that is not a whole number;
# - a value that INC/einstellungen.h refuses: the header is compiled on its own
#   with the options (it includes nothing, so this takes a few milliseconds)
#   and the texts of its failed static_asserts are the messages.
# A bad value given by hand stays in the folder's cache and fails every later
# run there, so the message names the way out (scripts/build.sh resets every
# option itself and says BAU_DURCH_SKRIPT=1: no such line then).
set(EINST_DEFINITIONEN "")
set(_einst_namen "")
set(_einst_fehler "")
set(_einst_pruefen "")
set(_einst_falsch "")
foreach(paar IN LISTS EINSTELLUNGEN)
  string(REPLACE "=" ";" teile "${paar}")
  list(GET teile 0 name)
  list(GET teile 1 vorgabe)
  set(EINST_${name} "${vorgabe}" CACHE STRING "counter setting ${name} (default ${vorgabe})")
  list(APPEND _einst_namen EINST_${name})
  list(APPEND EINST_DEFINITIONEN "EINST_${name}=${EINST_${name}}")
  if(EINST_${name} MATCHES "^[0-9]+$")
    list(APPEND _einst_pruefen "-DEINST_${name}=${EINST_${name}}")
  else()
    string(APPEND _einst_fehler "\n  EINST_${name}=${EINST_${name}}: not a whole number of 0 or more (default ${vorgabe})")
    list(APPEND _einst_falsch EINST_${name})
  endif()
endforeach()

get_cmake_property(_cache_namen CACHE_VARIABLES)
foreach(name IN LISTS _cache_namen)
  if(name MATCHES "^EINST_" AND NOT name IN_LIST _einst_namen)
    list(JOIN _einst_namen ", " _bekannt)
    string(APPEND _einst_fehler "\n  ${name}: no such build option (options: ${_bekannt})")
    list(APPEND _einst_falsch ${name})
  endif()
endforeach()

# the range check of the whole numbers (the others keep the header's defaults)
block()
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -x c++ ${_einst_pruefen}
            -include ${CMAKE_SOURCE_DIR}/INC/einstellungen.h /dev/null
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _aus ERROR_VARIABLE _aus)
  if(NOT _rc EQUAL 0)
    string(REGEX MATCHALL "static assertion failed: [^\n]*" _texte "${_aus}")
    if(_texte)
      list(REMOVE_DUPLICATES _texte)
      foreach(t IN LISTS _texte)
        string(REPLACE "static assertion failed: " "" t "${t}")
        if(t MATCHES "^(EINST_[A-Z0-9_]+)")
          string(APPEND t " (given: ${${CMAKE_MATCH_1}})")
          list(APPEND _einst_falsch ${CMAKE_MATCH_1})
        endif()
        string(APPEND _einst_fehler "\n  ${t}")
      endforeach()
    else()
      string(APPEND _einst_fehler "\n  INC/einstellungen.h does not compile with these options:\n${_aus}")
    endif()
  endif()
  set(_einst_fehler "${_einst_fehler}" PARENT_SCOPE)
  set(_einst_falsch "${_einst_falsch}" PARENT_SCOPE)
endblock()

if(NOT _einst_fehler STREQUAL "")
  set(_ausweg "")
  if(NOT "$ENV{BAU_DURCH_SKRIPT}" STREQUAL "1")
    if(NOT _einst_falsch)
      set(_einst_falsch "'EINST_*'")
    endif()
    list(REMOVE_DUPLICATES _einst_falsch)
    list(TRANSFORM _einst_falsch PREPEND "-U ")
    list(JOIN _einst_falsch " " _u)
    # indented lines are printed as they are: the command stays on one line
    string(CONCAT _ausweg "\nA value given by hand stays in this folder's cache and fails every later run here. "
           "Way out: the options back to their defaults,\n    cmake ${_u} ${CMAKE_BINARY_DIR}\n"
           "or a good value with -D, or a fresh build folder.\n")
  endif()
  message(FATAL_ERROR "bad build option:${_einst_fehler}\n${_ausweg}"
          "(ranges: docs/development.md, Build options; scripts/build.sh without options builds the defaults)")
endif()
