# qp-bench-message-table: a page of 100 rows applied to the message list
# (reset, an eight-comparator sort, one paint) and a j key press, offscreen.
if(TARGET qp_app_table)
    find_package(benchmark REQUIRED)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Test Widgets)
    add_executable(qp-bench-message-table
                   ${CMAKE_CURRENT_SOURCE_DIR}/message_table/MessageTableBench.cpp)
    target_link_libraries(qp-bench-message-table PRIVATE qp_app_table benchmark::benchmark
                                                         Qt6::Test Qt6::Widgets)
endif()
