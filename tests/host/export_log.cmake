# "Export log" through the real host under Xvfb, driven from a probe build
# whose page runs probe/scenario_export.js.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(PROBE_GTKWEBKIT_FOUND AND TARGET tracelux)
  tracelux_add_probe_host(tracelux_probe_export ${CMAKE_CURRENT_LIST_DIR}/probe/scenario_export.js)
  add_test(NAME host.export_log
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/export_log_test.sh $<TARGET_FILE:tracelux_probe_export>)
  set_tests_properties(host.export_log PROPERTIES LABELS "host;display" TIMEOUT 300)
endif()
