# qp-bench-memory: the application pages through a 20,000-message Dovecot
# INBOX and opens 500 messages in the reader, printing its resident memory
# every 100 pages; see memory.sh. It starts its own Dovecot through the test
# harness, so it needs the tests.
if(TARGET qp_app_quillpost AND TARGET qp_test_support)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets WebEngineWidgets)
    add_executable(qp-bench-memory ${CMAKE_CURRENT_SOURCE_DIR}/memory/MemoryBench.cpp)
    target_include_directories(qp-bench-memory PRIVATE ${CMAKE_SOURCE_DIR}/tests
                                                       ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(qp-bench-memory PRIVATE qp_app_quillpost qp_imapprovider
                                                  qp_test_support Qt6::Widgets
                                                  Qt6::WebEngineWidgets)
endif()
