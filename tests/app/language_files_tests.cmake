brumkey_test(language_files_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/language_files_test.cpp LIBS brumkey_core)
