# One instance per user, and what later starts ask of its window
# (--toggle, --show, --hide): through the session bus, and without one
# through the lock in the runtime folder. The global shortcut on a Wayland
# session: through a stand-in desktop portal, and the hint where there is none.
pkg_check_modules(STANDIN_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(portal_standin ${CMAKE_CURRENT_LIST_DIR}/standins/portal_standin.cpp)
target_link_libraries(portal_standin PRIVATE PkgConfig::STANDIN_GIO)

add_test(NAME host.window_requests
         COMMAND ${TRACELUX_TEST_SUPPORT}/xsession.sh --dbus --
                 ${CMAKE_CURRENT_LIST_DIR}/window_requests_test.sh bus $<TARGET_FILE:tracelux> ${TRACELUX_APP_ID})
add_test(NAME host.window_requests_without_bus
         COMMAND ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                 ${CMAKE_CURRENT_LIST_DIR}/window_requests_test.sh nobus $<TARGET_FILE:tracelux> ${TRACELUX_APP_ID})
add_test(NAME host.wayland_shortcut
         COMMAND ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                 ${CMAKE_CURRENT_LIST_DIR}/wayland_shortcut_test.sh $<TARGET_FILE:tracelux>
                 $<TARGET_FILE:portal_standin>)
set_tests_properties(host.window_requests host.window_requests_without_bus host.wayland_shortcut
                     PROPERTIES LABELS "host;display" TIMEOUT 300)

# The same on a real Wayland compositor (Weston, headless, with XWayland);
# skipped where Weston is not installed.
add_test(NAME host.weston COMMAND ${CMAKE_CURRENT_LIST_DIR}/weston_test.sh $<TARGET_FILE:tracelux>)
set_tests_properties(host.weston PROPERTIES LABELS "host;display" TIMEOUT 300 SKIP_RETURN_CODE 77)
