brumkey_test(host_lighting_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_lighting_test.cpp LIBS brumkey_core)
target_include_directories(host_lighting_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/device)
brumkey_test(host_lighting_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_lighting_x11_test.cpp
             LIBS brumkey_core LABELS x11)
target_include_directories(host_lighting_x11_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/device)
