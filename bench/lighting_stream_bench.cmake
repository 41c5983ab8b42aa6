# The per-key stream of a first-family keyboard at the worker's cycle.
brumkey_bench(bench_lighting_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/lighting_stream_bench.cpp
              LIBS brumkey_core PkgConfig::PUGIXML)
target_compile_definitions(bench_lighting_stream PRIVATE BRUMKEY_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
