# qp-bench-gmail: the first page of 100 from the fake Gmail server over TLS,
# cold and warm; needs the test helpers, so only with the tests.
if(TARGET qp_test_support)
    add_executable(qp-bench-gmail ${CMAKE_CURRENT_SOURCE_DIR}/gmail/GmailListingBench.cpp)
    target_link_libraries(qp-bench-gmail PRIVATE quillpost_core qp_test_support)
endif()
