# What a client of the SDK server sends: the packet reader and every request
# handler, built from the SDK's pure sources alone.
add_library(brumkey_fuzz_sdk OBJECT ${CMAKE_SOURCE_DIR}/sdk/packet.cpp ${CMAKE_SOURCE_DIR}/sdk/controller.cpp
                                    ${CMAKE_SOURCE_DIR}/sdk/protocol.cpp)
target_include_directories(brumkey_fuzz_sdk PUBLIC ${CMAKE_SOURCE_DIR})
brumkey_fuzz(fuzz_sdk_packets SOURCES sdk_packets_fuzz.cpp LIBS brumkey_fuzz_sdk)
