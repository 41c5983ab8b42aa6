# The session without a window or a display.
brumkey_test(session_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp
  LIBS brumkey_core PkgConfig::GIO)
add_dependencies(session_tests brumkey_data)
