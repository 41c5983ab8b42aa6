# The SDK server's colour requests against the least any handler must do.
brumkey_bench(bench_sdk SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdk_bench.cpp LIBS brumkey_core)
