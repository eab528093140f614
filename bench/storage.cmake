# qp-bench-storage: the cache cipher and the mail cache against raw OpenSSL
# AES-256-GCM on the same 1 MB messages.
find_package(benchmark REQUIRED)
add_executable(qp-bench-storage ${CMAKE_CURRENT_SOURCE_DIR}/storage/StorageBench.cpp)
target_link_libraries(qp-bench-storage PRIVATE quillpost_core benchmark::benchmark OpenSSL::Crypto)
