# qp-bench-imap: the first page of a 100,000-message Dovecot mailbox through the
# IMAP provider (cold and warm) beside the minimal exchange of a plain client.
# It starts its own Dovecot through the test harness, so it needs the tests.
if(TARGET qp_test_support)
    add_executable(qp-bench-imap ${CMAKE_CURRENT_SOURCE_DIR}/imap/IMAPBench.cpp)
    target_link_libraries(qp-bench-imap PRIVATE quillpost_core qp_test_support)
endif()
