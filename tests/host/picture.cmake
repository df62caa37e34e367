# Calibrated units and the display's picture in the real window: the picture
# probe build of the host with the real helper capturing a private sound
# server's tone, under Xvfb.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux AND TARGET sonvane)
  tracelux_add_probe_host(tracelux_picture_probe ${CMAKE_CURRENT_LIST_DIR}/probe/picture_probe.js)
  add_test(NAME host.picture
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --size 1000x700 --
                   bash ${CMAKE_CURRENT_LIST_DIR}/picture_test.sh
                   $<TARGET_FILE:tracelux_picture_probe> $<TARGET_FILE:sonvane>)
  set_tests_properties(host.picture PROPERTIES LABELS "host;display;pulse" TIMEOUT 300)
endif()
