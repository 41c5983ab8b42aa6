# The key capture's real grab on a private Xvfb.
brumkey_test(key_capture_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/key_capture_x11_test.cpp
             LIBS brumkey_window PkgConfig::X11 LABELS x11)
