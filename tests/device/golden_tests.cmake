# The recorded traces of every worker command on both families; one test
# compares them all (see protocol_golden_test.cpp for how to regenerate).
brumkey_test(protocol_golden_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_golden_test.cpp
  LIBS brumkey_cli)
target_include_directories(protocol_golden_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/device
                           ${CMAKE_SOURCE_DIR}/tests/app)
