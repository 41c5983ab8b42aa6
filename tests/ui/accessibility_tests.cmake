# What the controls tell screen readers, on the headless window system, and
# the toolkit's GLib thread publishing a window to a pyatspi client on a
# private bus.
brumkey_test(ui_accessibility_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/accessibility_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/accessibility_bridge_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/core_lsan.cpp
  LIBS KelvoUI PkgConfig::CAIRO
  LABELS headless)
add_dependencies(ui_accessibility_tests kelvo_skins)
