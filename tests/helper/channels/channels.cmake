# sonvane capturing channel pairs and single channels of 4- and 8-channel
# inputs on a private PulseAudio daemon (devices: channels.pa).
if(SONVANE_BACKEND STREQUAL "pulse")
  add_executable(helper_channel_tests ${CMAKE_CURRENT_LIST_DIR}/channels_test.cpp)
  target_include_directories(helper_channel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../process)
  target_compile_definitions(helper_channel_tests PRIVATE SONVANE_EXE="$<TARGET_FILE:sonvane>")
  target_link_libraries(helper_channel_tests PRIVATE GTest::gtest_main nlohmann_json::nlohmann_json Threads::Threads)
  add_dependencies(helper_channel_tests sonvane)
  foreach(t EveryPairAndChannelCarriesItsOwnTone AChoiceSurvivesTheDeviceUnpluggedAndBack)
    add_test(NAME helper_pulse.channels.${t}
             COMMAND ${TRACELUX_TEST_SUPPORT}/pulse_session.sh --pa ${CMAKE_CURRENT_LIST_DIR}/channels.pa --
                     $<TARGET_FILE:helper_channel_tests> --gtest_filter=Channels.${t})
    set_tests_properties(helper_pulse.channels.${t} PROPERTIES LABELS "helper;pulse" TIMEOUT 180)
  endforeach()
endif()
