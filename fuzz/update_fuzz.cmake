# The update service's readers of server data, built from their own sources.
brumkey_fuzz(fuzz_zip_entry_name
  SOURCES zip_entry_name_fuzz.cpp ${CMAKE_SOURCE_DIR}/update/zip_extract.cpp
  LIBS PkgConfig::MINIZIP)
target_include_directories(fuzz_zip_entry_name PRIVATE ${CMAKE_SOURCE_DIR})
brumkey_fuzz(fuzz_version_text
  SOURCES version_text_fuzz.cpp ${CMAKE_SOURCE_DIR}/update/version.cpp)
target_include_directories(fuzz_version_text PRIVATE ${CMAKE_SOURCE_DIR})
