# Writes one CTest entry per GoogleTest suite of a test program: run as a
# post-build step (cmake -P) by qrm_add_suite_tests in tests/CMakeLists.txt.
#
#   PROGRAM    the test program
#   CTEST_FILE the CTest script to write
#   TIMEOUT    seconds a whole suite may take
#
# Each entry is named after its suite and runs the program with
# --gtest_filter=<suite>.*, so a failure names its test in the output. Suites
# whose names end in "ThreadsTest" carry the "threads" label. An entry's COST is
# its number of tests, so that a parallel run starts the long suites first.
cmake_minimum_required(VERSION 3.22)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _result TIMEOUT 60)
if(NOT _result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${_result}):\n${_listing}\n${_errors}")
endif()

# Only the suite lines matter and a CMake list cannot hold ';' or brackets: the
# parameter comments that may hold them are dropped first.
string(REGEX REPLACE "#[^\n]*" "" _listing "${_listing}")
string(REGEX REPLACE "[][;]" "" _listing "${_listing}")
string(REGEX MATCHALL "[^\n]+" _lines "${_listing}")

set(_suites "")
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ ]+)\\.[ ]*$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    set(_count_${_suite} 0)
  elseif(_suite AND _line MATCHES "^  [^ ]")
    math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
  endif()
endforeach()

set(_script "")
foreach(_suite IN LISTS _suites)
  set(_properties "TIMEOUT ${TIMEOUT} COST ${_count_${_suite}}")
  if(_suite MATCHES "ThreadsTest$")
    string(APPEND _properties " LABELS threads")
  endif()
  string(APPEND _script "add_test([==[${_suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${_suite}.*]==])\n"
                        "set_tests_properties([==[${_suite}]==] PROPERTIES ${_properties})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${_script}")
