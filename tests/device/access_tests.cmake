brumkey_test(device_access_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_access_test.cpp LIBS brumkey_core)
