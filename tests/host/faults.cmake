# Faults in the real window under Xvfb, with the capture-state probe build of
# the host (probe/capture_probe.js):
#   host.unread_stderr          a standard error nobody reads, a killed web process, SIGTERM
#   host.stalled_capture_pulse  the helper and the sound server stopped (SIGSTOP) and let go
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux_capture_probe)
  add_test(NAME host.unread_stderr
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/unread_stderr_test.sh $<TARGET_FILE:tracelux_capture_probe>)
  set_tests_properties(host.unread_stderr PROPERTIES LABELS "host;display" TIMEOUT 300)
  if(TARGET sonvane)
    add_test(NAME host.stalled_capture_pulse
             COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                     bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                     bash ${CMAKE_CURRENT_LIST_DIR}/stalled_capture_test.sh $<TARGET_FILE:tracelux_capture_probe>
                     $<TARGET_FILE:sonvane>)
    set_tests_properties(host.stalled_capture_pulse PROPERTIES LABELS "host;display;pulse" TIMEOUT 300)
  endif()
endif()
