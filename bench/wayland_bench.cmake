# Runs inside tests/wayland/wayland_run.sh portal (see the file's head).
brumkey_bench(bench_wayland SOURCES ${CMAKE_CURRENT_LIST_DIR}/wayland_bench.cpp LIBS brumkey_core)
target_include_directories(bench_wayland PRIVATE ${CMAKE_SOURCE_DIR}/tests)
