# How the window is painted: forced onto the GPU path (WebKit's compositing,
# on llvmpipe here) every view shows as in software; the desktop's power
# saver (a stand-in power-profiles service on a private bus standing for the
# system bus) slows the drawing and stills the flicker; GTK's animations off
# still the flicker too.
pkg_check_modules(RENDERING_GIO IMPORTED_TARGET gio-2.0)
if(RENDERING_GIO_FOUND)
  add_executable(power_profiles_standin ${CMAKE_CURRENT_LIST_DIR}/standins/power_profiles_standin.cpp)
  target_link_libraries(power_profiles_standin PRIVATE PkgConfig::RENDERING_GIO)
endif()
if(TARGET tracelux_display_probe AND TARGET power_profiles_standin)
  add_test(NAME host.rendering
           COMMAND bash ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --
                   bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --dbus --
                   bash ${CMAKE_CURRENT_LIST_DIR}/rendering_test.sh
                   $<TARGET_FILE:tracelux_display_probe> $<TARGET_FILE:sonvane>
                   $<TARGET_FILE:power_profiles_standin>)
  set_tests_properties(host.rendering PROPERTIES LABELS "host;display;pulse" TIMEOUT 420
                       ENVIRONMENT "TRACELUX_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/rendering")
endif()
