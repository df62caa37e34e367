# Capture recovery as the user sees it in the real window: the capture-state
# probe build of the host (probe/capture_probe.js).
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux)
  tracelux_add_probe_host(tracelux_capture_probe ${CMAKE_CURRENT_LIST_DIR}/probe/capture_probe.js)
  # No sound server at start, a server restart during Live Input, a killed web process;
  # the page's own sound after a server restart.
  # On PulseAudio, and on PipeWire where it is installed (see tests/helper).
  if(TARGET sonvane)
    set(servers pulse)
    find_program(PIPEWIRE_PULSE_EXECUTABLE pipewire-pulse)
    find_program(WIREPLUMBER_EXECUTABLE wireplumber)
    if(PIPEWIRE_PULSE_EXECUTABLE AND WIREPLUMBER_EXECUTABLE)
      list(APPEND servers pipewire)
    endif()
    foreach(server IN LISTS servers)
      set(session ${TRACELUX_TEST_SUPPORT}/${server}_session.sh)
      add_test(NAME host.capture_states_${server}
               COMMAND bash ${session} --
                       bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                       bash ${CMAKE_CURRENT_LIST_DIR}/capture_states_test.sh $<TARGET_FILE:tracelux_capture_probe>
                       $<TARGET_FILE:sonvane> ${session})
      set_tests_properties(host.capture_states_${server} PROPERTIES LABELS "host;display;${server}" TIMEOUT 300)
      # The page's own sound (the generator and MONITOR) after a restart of the sound server, on every source.
      add_test(NAME host.audio_restart_${server}
               COMMAND bash ${session} --
                       bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                       bash ${CMAKE_CURRENT_LIST_DIR}/audio_restart_test.sh $<TARGET_FILE:tracelux_capture_probe>
                       $<TARGET_FILE:sonvane> ${session})
      set_tests_properties(host.audio_restart_${server} PROPERTIES LABELS "host;display;${server}" TIMEOUT 400)
    endforeach()
  endif()
  # A helper that stops reading its input: the window stays responsive and the helper is restarted.
  add_test(NAME host.deaf_helper
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/deaf_helper_test.sh $<TARGET_FILE:tracelux_capture_probe>
                   $<TARGET_FILE:helper_standin>)
  set_tests_properties(host.deaf_helper PROPERTIES LABELS "host;display" TIMEOUT 240)
endif()
