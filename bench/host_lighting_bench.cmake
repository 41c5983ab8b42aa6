brumkey_bench(bench_host_lighting SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_lighting_bench.cpp
              LIBS brumkey_core PkgConfig::X11 PkgConfig::PULSE_SIMPLE)
target_include_directories(bench_host_lighting PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_host_lighting PRIVATE BRUMKEY_CONFIG_XML="${CMAKE_SOURCE_DIR}/data/config.xml")
