# Lists the tests of one test program and writes the CTest file that runs
# each on its own (cmake -DPROGRAM=... -DOUT=... -DDIR=... -P this file).
#
# A test is skipped when its program exits 77, or when its output holds the
# line of a skip by design; never on "[  SKIPPED ]", which a suite whose
# set-up failed prints for each of its tests while its program exits 1.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE Listed RESULT_VARIABLE Result TIMEOUT 60)
if(NOT Result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed: ${Result}")
endif()
# The comments after a name (a parameter's value) may hold any character.
string(REGEX REPLACE "#[^\n]*" "" Listed "${Listed}")
string(REPLACE "\n" ";" Lines "${Listed}")
set(Script "")
set(Suite "")
foreach(Line IN LISTS Lines)
  if(Line MATCHES "^([^ ]+)\\. *$")
    set(Suite "${CMAKE_MATCH_1}")
  elseif(Line MATCHES "^  ([^ ]+) *$")
    set(Name "${Suite}.${CMAKE_MATCH_1}")
    string(APPEND Script
      "add_test([==[${Name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${Name}]==])\n"
      "set_tests_properties([==[${Name}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==]"
      " SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION \"by design: \")\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${Script}")
