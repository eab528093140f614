# qp-bench-compose: the compose window's address-book queries and load, and
# list toggling in the editor (offscreen).
if(TARGET qp_app_compose)
    find_package(benchmark REQUIRED)
    add_executable(qp-bench-compose ${CMAKE_CURRENT_SOURCE_DIR}/compose/ComposeBench.cpp)
    target_link_libraries(qp-bench-compose PRIVATE qp_app_compose benchmark::benchmark)
endif()
