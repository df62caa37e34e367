# The page watchdog in the real window: the watchdog build of the host
# (probe/watchdog_probe.js blocks the page's main thread on purpose).
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux AND TARGET helper_standin)
  tracelux_add_probe_host(tracelux_watchdog_probe ${CMAKE_CURRENT_LIST_DIR}/probe/watchdog_probe.js)
  # A private sound server: the page's audio context starts at once.
  add_test(NAME host.page_watchdog
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/watchdog_test.sh $<TARGET_FILE:tracelux_watchdog_probe>
                   $<TARGET_FILE:helper_standin>)
  set_tests_properties(host.page_watchdog PROPERTIES LABELS "host;display;pulse" TIMEOUT 400)
endif()
