# The focused-window rules: their checks, matching and the choice of profile.
brumkey_test(focus_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/focus_rules_test.cpp LIBS brumkey_core)
