brumkey_test(autostart_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/autostart_test.cpp LIBS brumkey_core)
