# The bug report, the URL opener and On Top through the real host under Xvfb,
# driven from a probe build whose page runs probe/scenario_bug.js.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(PROBE_GTKWEBKIT_FOUND AND TARGET tracelux)
  tracelux_add_probe_host(tracelux_probe_bug ${CMAKE_CURRENT_LIST_DIR}/probe/scenario_bug.js)
  add_test(NAME host.bug_report
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/bug_report_test.sh $<TARGET_FILE:tracelux_probe_bug>)
  set_tests_properties(host.bug_report PROPERTIES LABELS "host;display" TIMEOUT 300)
endif()
