# qp-bench-seed-accounts: writes a settings file that holds N accounts, for
# bench/startup.sh.
if(TARGET qp_app_model)
    add_executable(qp-bench-seed-accounts ${CMAKE_CURRENT_SOURCE_DIR}/startup/SeedAccounts.cpp)
    target_link_libraries(qp-bench-seed-accounts PRIVATE qp_app_model)
endif()
