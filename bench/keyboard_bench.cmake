# The keyboard view animating a light preview (headless window system).
brumkey_bench(bench_keyboard_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyboard_view_bench.cpp LIBS KelvoUI PkgConfig::PUGIXML PkgConfig::CAIRO)
add_dependencies(bench_keyboard_view kelvo_skins brumkey_data)
