# The program's readers of its own data files, built once from their
# sources so the targets need little of the rest.
add_library(brumkey_fuzz_readers OBJECT
  ${CMAKE_SOURCE_DIR}/app/device_config.cpp ${CMAKE_SOURCE_DIR}/app/keyboard_layout.cpp
  ${CMAKE_SOURCE_DIR}/app/language.cpp ${CMAKE_SOURCE_DIR}/app/paths.cpp ${CMAKE_SOURCE_DIR}/app/platform/os.cpp
  ${CMAKE_SOURCE_DIR}/store/xml_document.cpp ${CMAKE_SOURCE_DIR}/store/profile_store.cpp
  ${CMAKE_SOURCE_DIR}/store/sqlite_db.cpp ${CMAKE_SOURCE_DIR}/store/focus_rule.cpp
  ${CMAKE_SOURCE_DIR}/device/device_access.cpp)
target_include_directories(brumkey_fuzz_readers PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(brumkey_fuzz_readers PUBLIC brumkey_util PkgConfig::PUGIXML PkgConfig::SQLITE PkgConfig::PCRE2)
foreach(reader config_file layout_file language_file settings_file)
  brumkey_fuzz(fuzz_${reader} SOURCES ${reader}_fuzz.cpp LIBS brumkey_fuzz_readers)
endforeach()
