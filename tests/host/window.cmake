# The real host window under Xvfb with a window manager.
add_test(NAME host.window
         COMMAND ${TRACELUX_TEST_SUPPORT}/xsession.sh --dbus -- ${CMAKE_CURRENT_SOURCE_DIR}/window_test.sh $<TARGET_FILE:tracelux>)
set_tests_properties(host.window PROPERTIES LABELS "host;display" TIMEOUT 300
                     ENVIRONMENT "TRACELUX_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
# A Wayland session without XWayland: the host says it needs an X11 display.
add_test(NAME host.no_xwayland
         COMMAND env -u DISPLAY WAYLAND_DISPLAY=wayland-test-none
                 bash -c "! \"$1\" 2> \"$2\" && grep -q 'needs an X11 display (XWayland)' \"$2\" || { cat \"$2\"; exit 1; }"
                 _ $<TARGET_FILE:tracelux> ${CMAKE_CURRENT_BINARY_DIR}/no_xwayland.err)
set_tests_properties(host.no_xwayland PROPERTIES LABELS "host;process" TIMEOUT 60)
