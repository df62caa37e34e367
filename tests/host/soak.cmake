# The soak build of the host (bench/soak.sh): the real shell, core and page,
# with probe/soak_probe.js counting and checking what the page receives.
include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_host.cmake)
if(TARGET tracelux)
  tracelux_add_probe_host(tracelux_soak ${CMAKE_CURRENT_LIST_DIR}/probe/soak_probe.js)
endif()
