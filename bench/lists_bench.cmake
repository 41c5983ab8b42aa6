# Scrolling cost of the long lists (headless window system).
brumkey_bench(bench_ui_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/lists_bench.cpp LIBS KelvoUI PkgConfig::CAIRO)
add_dependencies(bench_ui_lists kelvo_skins)
