# The real window, the real helper and a private sound server: nothing records
# before POWER ON or on Gen; input devices come and go while the page runs;
# the sound server lists the helper's and the page's streams under the
# analyzer's name.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux AND TARGET sonvane)
  tracelux_add_probe_host(tracelux_session_probe ${CMAKE_CURRENT_LIST_DIR}/probe/session_probe.js)
  add_test(NAME host.sound_session
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/sound_session_test.sh $<TARGET_FILE:tracelux_session_probe>
                   $<TARGET_FILE:sonvane>)
  set_tests_properties(host.sound_session PROPERTIES LABELS "host;display;pulse" TIMEOUT 400)
  # How the sound server names the helper's capture and the page's playback.
  if(SONVANE_BACKEND STREQUAL "pulse")
    add_test(NAME host.sound_identity
             COMMAND ${TRACELUX_TEST_SUPPORT}/xsession.sh --dbus -- ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                     ${CMAKE_CURRENT_LIST_DIR}/sound_identity_test.sh $<TARGET_FILE:tracelux_session_probe>
                     $<TARGET_FILE:sonvane> ${TRACELUX_APP_ID})
    set_tests_properties(host.sound_identity PROPERTIES LABELS "host;display;pulse" TIMEOUT 300)
  endif()
endif()
