# Text input benchmarks (headless window system).
brumkey_bench(ui_edit_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_edit_bench.cpp LIBS KelvoUI PkgConfig::CAIRO)
add_dependencies(ui_edit_bench kelvo_skins)
