# qp-read-hostile: reads one input of make-hostile-inputs.py the way the
# application does (the vCard reader, a folder's display path), for timing.
if(TARGET qp_app_compose)
    add_executable(qp-read-hostile ${CMAKE_CURRENT_SOURCE_DIR}/hostile/ReadHostile.cpp)
    target_link_libraries(qp-read-hostile PRIVATE qp_app_compose qp_imapprovider)
endif()
