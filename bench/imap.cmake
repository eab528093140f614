# qp-bench-imap: the first and last page of a 100,000-message Dovecot mailbox
# and the first page of a sparse one (1 % of 50,000 UIDs left), as whole
# processes: qp-probe imap (cold and warm) beside qp-imap-floor, an independent
# minimal client on raw OpenSSL sockets. It starts its own Dovecot through the
# test harness, so it needs the tests.
find_package(OpenSSL REQUIRED)
add_executable(qp-imap-floor ${CMAKE_CURRENT_SOURCE_DIR}/imap/floor-client.c)
target_link_libraries(qp-imap-floor PRIVATE OpenSSL::SSL OpenSSL::Crypto)
target_compile_definitions(qp-imap-floor PRIVATE _GNU_SOURCE)
if(TARGET qp_test_support)
    add_executable(qp-bench-imap ${CMAKE_CURRENT_SOURCE_DIR}/imap/IMAPBench.cpp)
    target_link_libraries(qp-bench-imap PRIVATE quillpost_core qp_test_support)
    target_include_directories(qp-bench-imap PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(qp-bench-imap PRIVATE QP_PROBE="$<TARGET_FILE:qp-probe>"
                                                     QP_IMAP_FLOOR="$<TARGET_FILE:qp-imap-floor>")
    add_dependencies(qp-bench-imap qp-probe qp-imap-floor)
endif()
