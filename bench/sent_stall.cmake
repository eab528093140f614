# qp-bench-sent-stall: how long the GUI thread stalls while a 25 MB message is
# sent and its Sent copy is sealed and written, with the user paging forward
# meanwhile (the worst lateness of a 10 ms timer). It starts its own Dovecot
# and SMTP peer through the test harness and reads the password from the
# keyring: run it under tests/peers/with-keyring.sh.
if(TARGET qp_test_support AND TARGET qp_app_model)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
    add_executable(qp-bench-sent-stall ${CMAKE_CURRENT_SOURCE_DIR}/sent_stall/SentStallBench.cpp)
    target_link_libraries(qp-bench-sent-stall PRIVATE qp_app_model qp_imapprovider
                                                      qp_test_support Qt6::Core)
endif()
