# The host as a desktop application under Xvfb with a session bus: options,
# a second start, a shortcut held by another program, the helper on a
# terminal.
add_executable(key_grabber ${CMAKE_CURRENT_LIST_DIR}/standins/key_grabber.cpp)
pkg_check_modules(GRABBER_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(key_grabber PRIVATE PkgConfig::GRABBER_X11)
add_test(NAME host.desktop
         COMMAND ${TRACELUX_TEST_SUPPORT}/xsession.sh --dbus --
                 ${CMAKE_CURRENT_LIST_DIR}/desktop_test.sh $<TARGET_FILE:tracelux> $<TARGET_FILE:sonvane>
                 $<TARGET_FILE:key_grabber>)
set_tests_properties(host.desktop PROPERTIES LABELS "host;display" TIMEOUT 300)
