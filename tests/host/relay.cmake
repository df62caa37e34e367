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
gtest_discover_tests(host_relay_tests PROPERTIES LABELS "host;relay" TIMEOUT 120 DISCOVERY_TIMEOUT 60)

# A probe build of the host: the real shell, core and page, with probe.js added
# to the page so that tests and benchmarks can see what the page received.
pkg_check_modules(RELAY_GTKWEBKIT IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11)
if(RELAY_GTKWEBKIT_FOUND AND TARGET tracelux)
  set(PROBE_HTML ${CMAKE_CURRENT_BINARY_DIR}/probe/index.html)
  set(PROBE_BR ${CMAKE_CURRENT_BINARY_DIR}/probe/index.html.br)
  add_custom_command(
    OUTPUT ${PROBE_HTML}
    COMMAND ${CMAKE_COMMAND} -DPAGE=${TRACELUX_PAGE_HTML} -DPROBE=${CMAKE_CURRENT_LIST_DIR}/probe/probe.js
            -DOUT=${PROBE_HTML} -P ${CMAKE_CURRENT_LIST_DIR}/probe/make_probe_page.cmake
    DEPENDS ${TRACELUX_PAGE_HTML} ${CMAKE_CURRENT_LIST_DIR}/probe/probe.js
            ${CMAKE_CURRENT_LIST_DIR}/probe/make_probe_page.cmake
    VERBATIM)
  add_custom_command(
    OUTPUT ${PROBE_BR}
    COMMAND brotli -q 11 -f -o ${PROBE_BR} ${PROBE_HTML}
    DEPENDS ${PROBE_HTML}
    VERBATIM)
  add_custom_target(probe_page DEPENDS ${PROBE_BR})
  add_dependencies(probe_page page)
  set(PROBE_ASSET_S ${CMAKE_CURRENT_BINARY_DIR}/probe/probe_page_asset.S)
  file(WRITE ${PROBE_ASSET_S}
"    .section .rodata
    .global tracelux_probe_page_br
    .global tracelux_probe_page_br_end
    .balign 16
tracelux_probe_page_br:
    .incbin \"${PROBE_BR}\"
tracelux_probe_page_br_end:
    .section .note.GNU-stack,\"\",@progbits
")
  set_source_files_properties(${PROBE_ASSET_S} PROPERTIES OBJECT_DEPENDS ${PROBE_BR})
  file(GLOB PROBE_SHELL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/shell/*.cpp)
  add_executable(tracelux_probe ${PROJECT_SOURCE_DIR}/host/main.cpp ${PROJECT_SOURCE_DIR}/host/app.cpp
                 ${PROBE_SHELL_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/probe/probe_assets.cpp ${PROBE_ASSET_S})
  target_link_libraries(tracelux_probe PRIVATE tracelux::core PkgConfig::RELAY_GTKWEBKIT)
  add_dependencies(tracelux_probe probe_page)

  if(TARGET sonvane-sim)
    add_test(NAME host_page_receives_helper_events
             COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                     bash ${CMAKE_CURRENT_LIST_DIR}/probe/host_events_test.sh
                     $<TARGET_FILE:tracelux_probe> $<TARGET_FILE:sonvane-sim>)
    set_tests_properties(host_page_receives_helper_events PROPERTIES LABELS "host;relay;xvfb" TIMEOUT 180)
  endif()
endif()

# Benchmark of the payload text (run on demand; see bench/host-relay.sh for the whole path).
add_executable(host_relay_format_bench ${PROJECT_SOURCE_DIR}/bench/host-relay-format.cpp)
target_link_libraries(host_relay_format_bench PRIVATE tracelux::core)
