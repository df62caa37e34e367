# The real window, the real helper and a private sound server: nothing records
# before POWER ON or on Gen; input devices come and go while the page runs.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux AND TARGET sonvane)
  tracelux_add_probe_host(tracelux_session_probe ${CMAKE_CURRENT_LIST_DIR}/probe/session_probe.js)
  add_test(NAME host.sound_session
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/sound_session_test.sh $<TARGET_FILE:tracelux_session_probe>
                   $<TARGET_FILE:sonvane>)
  set_tests_properties(host.sound_session PROPERTIES LABELS "host;display;pulse" TIMEOUT 400)
endif()
