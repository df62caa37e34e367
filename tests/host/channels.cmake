# A channel pair of a multichannel input kept across a restart and a replug,
# in the real window: the channel probe build of the host (probe/channels_probe.js)
# with the real helper on a private PulseAudio server.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux AND TARGET sonvane AND SONVANE_BACKEND STREQUAL "pulse")
  tracelux_add_probe_host(tracelux_channels_probe ${CMAKE_CURRENT_LIST_DIR}/probe/channels_probe.js)
  add_test(NAME host.channels_window_pulse
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --pa ${PROJECT_SOURCE_DIR}/tests/helper/channels/channels.pa --
                   bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/channels_window_test.sh $<TARGET_FILE:tracelux_channels_probe>
                   $<TARGET_FILE:sonvane>)
  set_tests_properties(host.channels_window_pulse PROPERTIES LABELS "host;display;pulse" TIMEOUT 300)
endif()
