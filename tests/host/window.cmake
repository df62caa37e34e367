# The real host window under Xvfb with a window manager.
add_test(NAME host.window
         COMMAND ${TRACELUX_TEST_SUPPORT}/xsession.sh --dbus -- ${CMAKE_CURRENT_SOURCE_DIR}/window_test.sh $<TARGET_FILE:tracelux>)
set_tests_properties(host.window PROPERTIES LABELS "host;display" TIMEOUT 300
                     ENVIRONMENT "TRACELUX_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
