brumkey_test(window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/window/profile_page_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window/keys_page_test.cpp
  LIBS brumkey_window PkgConfig::SQLITE PkgConfig::CAIRO
  LABELS headless)
add_dependencies(window_tests brumkey_data Brumkey)
brumkey_test(tray_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tray_test.cpp
  LIBS brumkey_window PkgConfig::SQLITE PkgConfig::GIO
  LABELS headless)
add_dependencies(tray_tests brumkey_data)
