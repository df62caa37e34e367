# The display while the window cannot be seen (hidden by the shortcut, covered,
# minimised): the display probe build of the host with the real helper and a
# private sound server.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux AND TARGET sonvane)
  tracelux_add_probe_host(tracelux_display_probe ${CMAKE_CURRENT_LIST_DIR}/probe/display_probe.js)
  add_test(NAME host.hidden_display
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/hidden_display_test.sh
                   $<TARGET_FILE:tracelux_display_probe> $<TARGET_FILE:sonvane>)
  set_tests_properties(host.hidden_display PROPERTIES LABELS "host;display;pulse" TIMEOUT 240)
endif()
