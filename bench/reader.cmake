# qp-bench-reader: messages opened one after another in the reader, from
# selection to the body painted, and large documents; see reader.sh.
if(TARGET qp_app_reader AND TARGET qp_test_support)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Test Widgets Quick WebEngineWidgets)
    add_executable(qp-bench-reader ${CMAKE_CURRENT_SOURCE_DIR}/reader/ReaderBench.cpp)
    target_include_directories(qp-bench-reader PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(qp-bench-reader PRIVATE qp_app_reader qp_test_support Qt6::Test
                                                  Qt6::Widgets Qt6::Quick Qt6::WebEngineWidgets)
endif()
