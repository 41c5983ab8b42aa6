brumkey_test(layering_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/layering_test.cpp)
