# Every window test file but the tray's, which needs its own bus.
file(GLOB WINDOW_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/window/*_test.cpp)
list(REMOVE_ITEM WINDOW_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tray_test.cpp)
brumkey_test(window_tests
  SOURCES ${WINDOW_TEST_SOURCES}
  LIBS brumkey_window PkgConfig::SQLITE PkgConfig::CAIRO
  LABELS headless)
add_dependencies(window_tests brumkey_data Brumkey brumkeyctl kelvo_skins)
brumkey_test(tray_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tray_test.cpp
  LIBS brumkey_window PkgConfig::SQLITE PkgConfig::GIO
  LABELS headless)
add_dependencies(tray_tests brumkey_data)
# The real program under Xvfb, driven with xdotool, with a stand-in for a
# window manager's iconifying.
add_executable(x11_iconify_wm ${CMAKE_CURRENT_LIST_DIR}/window/x11_iconify_wm.cpp)
target_link_libraries(x11_iconify_wm PRIVATE PkgConfig::X11)
add_test(NAME X11Window.ScreenshotsSecondStartAndQuit
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_window_test.sh ${BRUMKEY_BIN_DIR} $<TARGET_FILE:x11_iconify_wm>
          $<TARGET_FILE:png_check>)
set_tests_properties(X11Window.ScreenshotsSecondStartAndQuit PROPERTIES LABELS x11 TIMEOUT 120)
# The same program where the desktop asks for 1, 1.5 and 2 device pixels.
add_test(NAME X11Window.ScreenScales
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_scale_test.sh ${BRUMKEY_BIN_DIR} $<TARGET_FILE:png_check>)
set_tests_properties(X11Window.ScreenScales PROPERTIES LABELS x11 TIMEOUT 180)
# Recording under Xvfb: the real program, xdotool, and a program holding
# the keyboard.
add_executable(x11_grab_holder ${CMAKE_CURRENT_LIST_DIR}/window/x11_grab_holder.cpp)
target_link_libraries(x11_grab_holder PRIVATE brumkey_core)
add_test(NAME X11Window.MacroRecordingGrabsTheKeyboard
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_macro_record_test.sh ${BRUMKEY_BIN_DIR} $<TARGET_FILE:x11_grab_holder>)
set_tests_properties(X11Window.MacroRecordingGrabsTheKeyboard PROPERTIES LABELS x11 TIMEOUT 120)
# Recording ends when the window is unmapped, loses the focus or its
# display; keys typed through XTest are not recorded.
add_test(NAME X11Window.MacroRecordingEndsWhenTheWindowCannotServeIt
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_macro_record_ends_test.sh ${BRUMKEY_BIN_DIR} $<TARGET_FILE:x11_grab_holder>)
set_tests_properties(X11Window.MacroRecordingEndsWhenTheWindowCannotServeIt PROPERTIES LABELS x11 TIMEOUT 120)
# The key assignment dialog's shortcut field under Xvfb, with the real grab.
add_test(NAME X11Window.ShortcutFieldTakesTheKeyboardWhileCapturing
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_key_assign_test.sh ${BRUMKEY_BIN_DIR}
          $<TARGET_FILE:x11_grab_holder>)
set_tests_properties(X11Window.ShortcutFieldTakesTheKeyboardWhileCapturing PROPERTIES LABELS x11 TIMEOUT 120)
# The desktop portal's file chooser on a private bus under Xvfb.
brumkey_test(portal_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/portal/portal_file_chooser_test.cpp
  LIBS brumkey_core
  LABELS x11)
# The chooser's wait for the answer, with a stand-in portal on a private bus.
brumkey_test(portal_request_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/portal/portal_request_test.cpp
  LIBS brumkey_core PkgConfig::GIO
  LABELS unit)
# The screen mode through the whole program: a full-screen colour above it
# and the simulated keyboard's stream read back over the instance socket.
add_executable(x11_fill_screen ${CMAKE_CURRENT_LIST_DIR}/window/x11_fill_screen.cpp)
target_link_libraries(x11_fill_screen PRIVATE PkgConfig::X11)
add_test(NAME X11Window.ScreenModeStreamsTheScreenColour
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_screen_mode_test.sh ${BRUMKEY_BIN_DIR} $<TARGET_FILE:x11_fill_screen>)
set_tests_properties(X11Window.ScreenModeStreamsTheScreenColour PROPERTIES LABELS x11 TIMEOUT 120)
# The music mode through the whole program: a tone into a private sound
# server's null sink lights the simulated keyboard's stream, silence darkens it.
add_test(NAME X11Window.MusicModeFollowsAToneAndGoesDarkInSilence
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_music_mode_test.sh ${BRUMKEY_BIN_DIR})
set_tests_properties(X11Window.MusicModeFollowsAToneAndGoesDarkInSilence PROPERTIES LABELS x11 TIMEOUT 60)
# A screen reader's view through AT-SPI: a private session bus starts the
# accessibility bus, the program publishes itself through the ATK bridge,
# and a pyatspi client finds, presses, sets and listens.
add_test(NAME X11Window.ScreenReaderFindsAndDrivesThePages
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_accessibility_test.sh ${BRUMKEY_BIN_DIR})
set_tests_properties(X11Window.ScreenReaderFindsAndDrivesThePages PROPERTIES LABELS x11 TIMEOUT 180)
# Profiles that follow the focused window through the whole program, under
# openbox, with rules from brumkeyctl and client windows focused by xdotool.
add_executable(x11_client_window ${CMAKE_CURRENT_LIST_DIR}/window/x11_client_window.cpp)
target_link_libraries(x11_client_window PRIVATE PkgConfig::X11)
add_test(NAME X11Window.ProfilesFollowTheFocusedWindowUnderAWindowManager
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window/x11_focus_rules_test.sh ${BRUMKEY_BIN_DIR} $<TARGET_FILE:x11_client_window>)
set_tests_properties(X11Window.ProfilesFollowTheFocusedWindowUnderAWindowManager PROPERTIES LABELS x11 TIMEOUT 120)
# The key page's tips and key caps in the real program under Xvfb, moved
# and clicked through XTest.
brumkey_test(key_tips_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/key_tips_x11.cpp
  LIBS brumkey_window PkgConfig::SQLITE PkgConfig::CAIRO PkgConfig::X11
  LABELS x11)
add_dependencies(key_tips_x11_tests brumkey_data Brumkey brumkeyctl kelvo_skins)
