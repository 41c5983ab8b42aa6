brumkey_test(protocol_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/protocol_encoders_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protocol_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protocol_download_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protocol_faults_test.cpp
  LIBS brumkey_core)
brumkey_test(device_replies_replay_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/device_replies_replay_test.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/device_replies_fuzz.cpp
  LIBS brumkey_core)
brumkey_test(sim_state_file_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_state_file_test.cpp
  LIBS brumkey_core)
