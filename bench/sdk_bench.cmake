# The SDK server's colour requests against the least any handler must do.
brumkey_bench(bench_sdk SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdk_bench.cpp LIBS brumkey_core)
# The window program driven by an SDK client at 60 frames per second.
brumkey_bench(bench_sdk_drive SOURCES sdk_drive_bench.cpp LIBS)
target_compile_definitions(bench_sdk_drive PRIVATE BRUMKEY_BENCH_BIN_DIR="${BRUMKEY_BIN_DIR}")
