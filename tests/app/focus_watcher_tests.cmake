# The X11 focused-window watcher on a private Xvfb, with openbox and without
# a window manager; windows focused with xdotool.
brumkey_test(focus_watcher_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/focus_watcher_x11_test.cpp
             LIBS brumkey_core PkgConfig::X11 LABELS x11)
# The wlroots watcher's reading of the foreign-toplevel events.
brumkey_test(focus_toplevels_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/focus_toplevels_test.cpp LIBS brumkey_core)
