brumkey_test(rule_installer_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/rule_installer_test.cpp LIBS brumkey_core)
