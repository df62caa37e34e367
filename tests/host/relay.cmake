# The helper supervisor and relays against real child processes.
#   helper_standin   a tiny program standing in for the capture helper
#   host_relay_tests stand-in and simulated-helper process tests
add_executable(helper_standin ${CMAKE_CURRENT_LIST_DIR}/standins/helper_standin.cpp)

add_executable(host_relay_tests ${CMAKE_CURRENT_LIST_DIR}/relay/helper_process_test.cpp)
target_link_libraries(host_relay_tests PRIVATE tracelux::core GTest::gtest_main)
target_compile_definitions(host_relay_tests PRIVATE STANDIN_PATH="$<TARGET_FILE:helper_standin>")
add_dependencies(host_relay_tests helper_standin)
if(TARGET sonvane-sim)
  target_compile_definitions(host_relay_tests PRIVATE SONVANE_SIM_PATH="$<TARGET_FILE:sonvane-sim>")
  add_dependencies(host_relay_tests sonvane-sim)
endif()
tracelux_discover_tests(host_relay_tests LABELS host relay TIMEOUT 120)

# A probe build of the host: the real shell, core and page, with probe.js added
# to the page so that tests and benchmarks can see what the page received.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux)
  tracelux_add_probe_host(tracelux_probe ${CMAKE_CURRENT_LIST_DIR}/probe/probe.js)

  if(TARGET sonvane-sim)
    add_test(NAME host_page_receives_helper_events
             COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                     bash ${CMAKE_CURRENT_LIST_DIR}/probe/host_events_test.sh
                     $<TARGET_FILE:tracelux_probe> $<TARGET_FILE:sonvane-sim>)
    set_tests_properties(host_page_receives_helper_events PROPERTIES LABELS "host;relay;display" TIMEOUT 180)
  endif()
endif()


# The probe build with the real helper and a private sound server: the page's
# memory while powered on, and the stream's announced format at 44.1 kHz.
if(TARGET tracelux_probe AND TARGET sonvane)
  add_test(NAME host_system_stream_format
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --pa ${CMAKE_CURRENT_LIST_DIR}/probe/system_stream_44k.pa --
                   bash ${CMAKE_CURRENT_LIST_DIR}/probe/system_stream_test.sh
                   $<TARGET_FILE:tracelux_probe> $<TARGET_FILE:sonvane> format)
  set_tests_properties(host_system_stream_format PROPERTIES LABELS "host;relay;display;pulse" TIMEOUT 240)
  # At 192 kHz: the collector then frees the stream's chunks every few
  # seconds, so the lowest readings show what the page keeps.
  add_test(NAME host_system_stream_memory
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --pa ${CMAKE_CURRENT_LIST_DIR}/probe/system_stream_192k.pa --
                   bash ${CMAKE_CURRENT_LIST_DIR}/probe/system_stream_test.sh
                   $<TARGET_FILE:tracelux_probe> $<TARGET_FILE:sonvane> memory 3)
  set_tests_properties(host_system_stream_memory PROPERTIES LABELS "host;relay;display;pulse" TIMEOUT 480
                       ENVIRONMENT "SYSTEM_STREAM_RATE=192000")
endif()

# A known pattern in writes of odd sizes reaches the page whole, at 48 and 192 kHz.
if(TARGET tracelux_probe)
  add_test(NAME host_page_sample_pattern
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/probe/pattern_test.sh
                   $<TARGET_FILE:tracelux_probe> $<TARGET_FILE:helper_standin>)
  set_tests_properties(host_page_sample_pattern PROPERTIES LABELS "host;relay;display" TIMEOUT 300)
endif()

# Exact cuts on a real sound server: System, Live Input and System again; the
# meters hold only the source chosen last (probe/cut_probe.js).
if(TARGET tracelux AND TARGET sonvane)
  tracelux_add_probe_host(tracelux_cut_probe ${CMAKE_CURRENT_LIST_DIR}/probe/cut_probe.js)
  add_test(NAME host_exact_cut
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/probe/exact_cut_test.sh
                   $<TARGET_FILE:tracelux_cut_probe> $<TARGET_FILE:sonvane>)
  set_tests_properties(host_exact_cut PROPERTIES LABELS "host;relay;display;pulse" TIMEOUT 300)
endif()
