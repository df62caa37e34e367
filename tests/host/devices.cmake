# The page's device list filled from the helper: the probe build of the host
# (relay.cmake) with the simulated helper and a scripted device table.
# Registered at the end of this directory, once relay.cmake has defined (or
# not) the probe build.
function(tracelux_add_page_device_list_test)
  if(TARGET tracelux_probe AND TARGET sonvane-sim)
    add_test(NAME host_page_device_list
             COMMAND bash ${TRACELUX_TEST_SUPPORT}/xsession.sh --
                     ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/probe/page_devices_test.mjs
                     $<TARGET_FILE:tracelux_probe> $<TARGET_FILE:sonvane-sim>)
    set_tests_properties(host_page_device_list PROPERTIES LABELS "host;page;display" TIMEOUT 180)
  endif()
endfunction()
cmake_language(DEFER CALL tracelux_add_page_device_list_test)
