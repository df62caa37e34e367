# Capture recovery as the user sees it in the real window: the capture-state
# probe build of the host (probe/capture_probe.js).
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(PROBE_GTKWEBKIT_FOUND AND TARGET tracelux)
  tracelux_add_probe_host(tracelux_capture_probe ${CMAKE_CURRENT_LIST_DIR}/probe/capture_probe.js)
  # No sound server at start, a server restart during Live Input, a killed web process.
  if(TARGET sonvane)
    add_test(NAME host.capture_states
             COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                     bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                     bash ${CMAKE_CURRENT_LIST_DIR}/capture_states_test.sh $<TARGET_FILE:tracelux_capture_probe>
                     $<TARGET_FILE:sonvane> ${TRACELUX_TEST_SUPPORT}/pulse_session.sh)
    set_tests_properties(host.capture_states PROPERTIES LABELS "host;display;pulse" TIMEOUT 300)
  endif()
  # A helper that stops reading its input: the window stays responsive and the helper is restarted.
  add_test(NAME host.deaf_helper
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/deaf_helper_test.sh $<TARGET_FILE:tracelux_capture_probe>
                   $<TARGET_FILE:helper_standin>)
  set_tests_properties(host.deaf_helper PROPERTIES LABELS "host;display" TIMEOUT 240)
endif()
