# sonvane capturing channel pairs and single channels of 4- and 8-channel
# inputs on a private PulseAudio daemon, and on a private PipeWire session
# where it is installed (devices: channels.pa).
if(SONVANE_BACKEND STREQUAL "pulse")
  add_executable(helper_channel_tests ${CMAKE_CURRENT_LIST_DIR}/channels_test.cpp)
  target_include_directories(helper_channel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../process)
  target_compile_definitions(helper_channel_tests PRIVATE SONVANE_EXE="$<TARGET_FILE:sonvane>")
  target_link_libraries(helper_channel_tests PRIVATE GTest::gtest_main nlohmann_json::nlohmann_json Threads::Threads)
  add_dependencies(helper_channel_tests sonvane)
  set(servers pulse)
  find_program(PIPEWIRE_EXECUTABLE pipewire)
  find_program(PIPEWIRE_PULSE_EXECUTABLE pipewire-pulse)
  find_program(WIREPLUMBER_EXECUTABLE wireplumber)
  if(PIPEWIRE_EXECUTABLE AND PIPEWIRE_PULSE_EXECUTABLE AND WIREPLUMBER_EXECUTABLE)
    list(APPEND servers pipewire)
  endif()
  foreach(server IN LISTS servers)
    foreach(t EveryPairAndChannelCarriesItsOwnTone AChoiceSurvivesTheDeviceUnpluggedAndBack)
      add_test(NAME helper_${server}.channels.${t}
               COMMAND ${TRACELUX_TEST_SUPPORT}/${server}_session.sh --pa ${CMAKE_CURRENT_LIST_DIR}/channels.pa --
                       $<TARGET_FILE:helper_channel_tests> --gtest_filter=Channels.${t})
      set_tests_properties(helper_${server}.channels.${t} PROPERTIES LABELS "helper;${server}" TIMEOUT 180)
    endforeach()
  endforeach()
endif()
