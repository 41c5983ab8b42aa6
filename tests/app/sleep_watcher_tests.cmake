brumkey_test(sleep_watcher_tests
  SOURCES sleep_watcher_test.cpp
  LIBS brumkey_core PkgConfig::GIO
  LABELS unit)
