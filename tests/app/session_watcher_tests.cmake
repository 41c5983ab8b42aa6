# Lights follow the session: lock, screen saver and sleep on private buses,
# and the idle time from a private Xvfb's own counter.
brumkey_test(session_watcher_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_watcher_test.cpp
             LIBS brumkey_core PkgConfig::GIO LABELS unit)
brumkey_test(idle_watcher_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/idle_watcher_x11_test.cpp
             LIBS brumkey_core PkgConfig::X11 LABELS x11)
