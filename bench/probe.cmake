# qp-probe: one program, one source file per service under probe/, each
# registering its own subcommand.
file(GLOB QP_PROBE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/probe/*.cpp)
add_executable(qp-probe ${QP_PROBE_SOURCES})
target_link_libraries(qp-probe PRIVATE quillpost_core)
target_include_directories(qp-probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
