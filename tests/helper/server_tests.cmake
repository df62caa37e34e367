# Read by CTest (a TEST_INCLUDE_FILES script): one test per GoogleTest case of
# the sound-server tests on each server, each case run alone inside the
# server's session script, so a case added to the source runs without being
# listed anywhere. Set by the including file:
#   EXE      the test program
#   SERVERS  <name>=<session script> for each server
#   LABELS   the labels of every test (the server's name is added)
#   TIMEOUT  of every test
execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  # Not built yet, or broken: one test that says so rather than none.
  foreach(server IN LISTS SERVERS)
    string(REGEX REPLACE "=.*" "" name "${server}")
    add_test(helper_${name}.NOT_BUILT "${CMAKE_COMMAND}" -E false)
    set_tests_properties(helper_${name}.NOT_BUILT PROPERTIES LABELS "${LABELS};${name}" TIMEOUT ${TIMEOUT})
  endforeach()
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(cases "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^DISABLED_")
      list(APPEND cases "${suite}.${name}")
    endif()
  endif()
endforeach()
foreach(server IN LISTS SERVERS)
  string(REGEX REPLACE "=.*" "" name "${server}")
  string(REGEX REPLACE "^[^=]*=" "" session "${server}")
  foreach(case IN LISTS cases)
    string(REGEX REPLACE "^[^.]*\\." "" short "${case}")
    add_test(helper_${name}.${short} "${session}" -- "${EXE}" --gtest_filter=${case})
    set_tests_properties(helper_${name}.${short} PROPERTIES LABELS "${LABELS};${name}" TIMEOUT ${TIMEOUT}
                         ENVIRONMENT "TRACELUX_SOUND_SESSION=${session}")
  endforeach()
endforeach()
