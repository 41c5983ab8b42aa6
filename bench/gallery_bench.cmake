# Repaint of each kelvo-gallery page with every control rendering anew.
brumkey_bench(bench_ui_gallery SOURCES ${CMAKE_CURRENT_LIST_DIR}/gallery_bench.cpp LIBS kelvo_gallery_pages)
add_dependencies(bench_ui_gallery kelvo_skins)
