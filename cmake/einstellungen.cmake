# Build options: the lines of EINSTELLUNGEN_LISTE (INC/einstellungen.h) marked
# OPTION become cache entries EINST_<NAME> (default from the list) and the
# list EINST_DEFINITIONEN of compile definitions (every option, always).
#
# A bad value stops the configuration here, with one message per bad option,
# before anything is compiled:
# - an unknown EINST_ name (a typo would otherwise build the default silently);
# - a value that is not a whole number;
# - a value that INC/einstellungen.h refuses: the header is compiled on its own
#   with the options (a few milliseconds) and the texts of its failed
#   static_asserts are the messages.
# A bad value given by hand stays in the folder's cache and fails every later
# run there, so the message names the way out (scripts/build.sh resets every
# option itself and says BAU_DURCH_SKRIPT=1: no such line then).
#
# The record's fields (the lines with a slot), in slot order with their
# build values, go to einstellungen.json in the build folder: the emulator's
# settings helpers read it beside the image.
set(_einst_kopf ${CMAKE_SOURCE_DIR}/INC/einstellungen.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_einst_kopf})
set(_einst_spezifikation "")
if(CMAKE_CROSSCOMPILING)
  set(_einst_spezifikation --specs=picolibc.specs)
endif()

# the list's lines, by the preprocessor: @einst|NAME|quelle|global|slot|default@
set(_einst_liste ${CMAKE_BINARY_DIR}/einstellungen_liste.cpp)
file(WRITE ${_einst_liste} "#include \"einstellungen.h\"
#define EINST_ZEILE(NAME, quelle, vorgabe, global, unten, oben, platz, kopf, form, text, pruefen, danach) \\
  @einst|NAME|quelle|global|platz|vorgabe@
EINSTELLUNGEN_LISTE(EINST_ZEILE)
")
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} ${_einst_spezifikation} -std=c++20 -E -P -x c++ -I ${CMAKE_SOURCE_DIR}/INC
          ${_einst_liste}
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _aus ERROR_VARIABLE _fehler)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "INC/einstellungen.h: the list of settings does not expand:\n${_fehler}")
endif()
string(REGEX MATCHALL "@einst\\|[^@]*@" _einst_zeilen "${_aus}")

set(EINST_DEFINITIONEN "")
set(_einst_namen "")
set(_einst_fehler "")
set(_einst_pruefen "")
set(_einst_falsch "")
set(_einst_felder "")
foreach(zeile IN LISTS _einst_zeilen)
  string(REGEX MATCH "^@einst\\|([A-Z0-9_]+)\\|([A-Z]+)\\|([A-Za-z0-9_]+)\\|([A-Z0-9_]+)\\|(.*)@$" _ "${zeile}")
  set(name ${CMAKE_MATCH_1})
  set(quelle ${CMAKE_MATCH_2})
  set(global ${CMAKE_MATCH_3})
  set(platz ${CMAKE_MATCH_4})
  string(STRIP "${CMAKE_MATCH_5}" vorgabe)
  set(wert ${vorgabe})
  if(quelle STREQUAL "OPTION")
    set(EINST_${name} "${vorgabe}" CACHE STRING "counter setting ${name} (default ${vorgabe})")
    list(APPEND _einst_namen EINST_${name})
    list(APPEND EINST_DEFINITIONEN "EINST_${name}=${EINST_${name}}")
    if(EINST_${name} MATCHES "^[0-9]+$")
      list(APPEND _einst_pruefen "-DEINST_${name}=${EINST_${name}}")
      set(wert ${EINST_${name}})
    else()
      string(APPEND _einst_fehler "\n  EINST_${name}=${EINST_${name}}: not a whole number of 0 or more (default ${vorgabe})")
      list(APPEND _einst_falsch EINST_${name})
      list(APPEND _einst_pruefen "-DEINST_${name}=${vorgabe}")  # the range check of the others
    endif()
  endif()
  if(platz MATCHES "^[0-9]+$")
    math(EXPR stelle "1000 + ${platz}")  # sorts as text
    list(APPEND _einst_felder "${stelle}|${global}|${wert}")
  endif()
endforeach()
if(NOT _einst_namen)
  message(FATAL_ERROR "INC/einstellungen.h: no build option found in EINSTELLUNGEN_LISTE")
endif()

list(SORT _einst_felder)
set(_json "")
foreach(feld IN LISTS _einst_felder)
  string(REPLACE "|" ";" teile "${feld}")
  list(GET teile 0 stelle)
  list(GET teile 1 global)
  list(GET teile 2 wert)
  math(EXPR platz "${stelle} - 1000")
  if(NOT _json STREQUAL "")
    string(APPEND _json ",\n")
  endif()
  string(APPEND _json "    {\"platz\": ${platz}, \"name\": \"${global}\", \"vorgabe\": ${wert}}")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/einstellungen.json CONTENT "{\"felder\": [\n${_json}\n]}\n")

get_cmake_property(_cache_namen CACHE_VARIABLES)
foreach(name IN LISTS _cache_namen)
  if(name MATCHES "^EINST_" AND NOT name IN_LIST _einst_namen)
    list(JOIN _einst_namen ", " _bekannt)
    string(APPEND _einst_fehler "\n  ${name}: no such build option (options: ${_bekannt})")
    list(APPEND _einst_falsch ${name})
  endif()
endforeach()

# the range check (an option that is no whole number is checked as its default)
block()
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${_einst_spezifikation} -std=c++20 -fsyntax-only -x c++ ${_einst_pruefen}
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
