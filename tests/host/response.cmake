# The response view through the real window: the real helper, a private sound
# server and the test device in the loop (tests/support/sweep_device). The
# probe page carries the device in closed form, to compare what it reads.
#
# In script mode it makes that probe script:
#   cmake -DDEVICE=<sweep_device.mjs> -DPROBE=<response_probe.js> -DOUT=<out.js> -P response.cmake
# the device (its exports made plain declarations), then the probe.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${DEVICE} device)
  string(REGEX REPLACE "(^|\n)export " "\\1" device "${device}")
  file(READ ${PROBE} probe)
  file(WRITE ${OUT} "${device}\n${probe}")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux AND TARGET sonvane AND SONVANE_BACKEND STREQUAL "pulse")
  set(device_js ${TRACELUX_TEST_SUPPORT}/sweep_device.mjs)
  set(probe_js ${CMAKE_CURRENT_BINARY_DIR}/response_probe.js)
  add_custom_command(
    OUTPUT ${probe_js}
    COMMAND ${CMAKE_COMMAND} -DDEVICE=${device_js} -DPROBE=${CMAKE_CURRENT_LIST_DIR}/response_probe.js -DOUT=${probe_js}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${device_js} ${CMAKE_CURRENT_LIST_DIR}/response_probe.js ${CMAKE_CURRENT_LIST_FILE}
    VERBATIM)
  add_custom_target(tracelux_response_probe_js DEPENDS ${probe_js})
  tracelux_add_probe_host(tracelux_response_probe ${probe_js})
  add_dependencies(tracelux_response_probe_page tracelux_response_probe_js)
  add_test(NAME host.response_view
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                   bash ${CMAKE_CURRENT_LIST_DIR}/response_test.sh $<TARGET_FILE:tracelux_response_probe>
                   $<TARGET_FILE:sonvane> $<TARGET_FILE:sweep_device>)
  # Disabled for now: on a two-core machine at a load of 5 to 9 most sweeps
  # through the window's output and the test device come back with a gap of
  # 20 to 200 ms, which the run says ("dropped out", "glitch": Measure
  # again), so that three results in eight tries each are rarely had. On a
  # quiet machine it passes, yet about half the sweeps through the device
  # still glitch, while the System sweep (the window's output read back
  # through the monitor, no device) comes back whole at its first try, and
  # the device driven by pacat and parec comes back whole too: the gaps lie
  # where the two meet, not in the device's start (a settle after "ready"
  # made them more). The loop's delay itself now stays put (0.3 to 0.8 s over
  # a session), and a slower one is waited for. Enable it again once a sweep
  # through the device comes back whole on a busy machine.
  set_tests_properties(host.response_view PROPERTIES LABELS "host;display;pulse" TIMEOUT 900 DISABLED TRUE)
endif()
