# Commands of the page through the real host under Xvfb, each test driven from
# a probe build whose page runs one scenario script:
#   host.bug_report  the bug report, the URL opener and On Top (probe/scenario_bug.js)
#   host.export_log  "Export log" (probe/scenario_export.js)
#   host.file_limit  the host under a file-size limit
#   host.foreign_origin  content from a web server on the loopback kept out of the view and
#                    its bridge (probe/scenario_origin.js)
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux)
  foreach(scenario bug_report:bug export_log:export foreign_origin:origin)
    string(REPLACE ":" ";" parts ${scenario})
    list(GET parts 0 test)
    list(GET parts 1 script)
    tracelux_add_probe_host(tracelux_probe_${script} ${CMAKE_CURRENT_LIST_DIR}/probe/scenario_${script}.js)
    add_test(NAME host.${test}
             COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                     bash ${CMAKE_CURRENT_LIST_DIR}/${test}_test.sh $<TARGET_FILE:tracelux_probe_${script}>)
    set_tests_properties(host.${test} PROPERTIES LABELS "host;display" TIMEOUT 300)
  endforeach()
  # The host under a file-size limit (ulimit -f).
  add_test(NAME host.file_limit
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/file_limit_test.sh $<TARGET_FILE:tracelux>)
  set_tests_properties(host.file_limit PROPERTIES LABELS "host;display" TIMEOUT 300)
endif()
